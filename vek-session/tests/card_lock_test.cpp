/*
 * Tests lock_card, which takes an exclusive lock on an open device file for one run and, after
 * waiting a bounded time, reports who still holds it. LockHolder stands in for a competing run: a
 * child process that locks the file and holds it until let_go or until its hold time ends. The
 * CardLock fixture creates a plain file as the node and closes every descriptor it opens. The
 * cases cover the wait bound and its error text, a holder that lets go in time, locks shared
 * across different paths to the same file, OS errors with escaped device names, and a signal
 * ending the wait.
 */
#include "vek_session/card_lock.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>

#include <cerrno>

#include "session_test_support.hpp"
#include "vek_session/signals.hpp"

namespace vek_session {
namespace {

using namespace test_support;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Another process holding the lock on a file until told to let go, or for a while.
class LockHolder {
  public:
    // The constructor returns only after the child has written to the ready pipe, which it does
    // after flock succeeds. Tests can therefore count on the lock being held from then on.
    explicit LockHolder(const std::string& path, std::chrono::milliseconds hold = 10s) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0) {
            ADD_FAILURE() << "pipe";
        }
        // The child waits on release_ with poll, so it ends early when let_go writes a byte and
        // otherwise after hold. Its exit frees the lock.
        pid_ = start_child([&] {
            const int fd = ::open(path.c_str(), O_RDWR);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
                return 1;
            }
            [[maybe_unused]] auto told = ::write(ready[1], "l", 1);
            pollfd wait{release_[0], POLLIN, 0};
            ::poll(&wait, 1, static_cast<int>(hold.count()));
            return 0;
        });
        char locked = 0;
        EXPECT_EQ(::read(ready[0], &locked, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~LockHolder() { let_go(); }

    // Sets pid_ to -1 once it has waited, so a later call, such as the one from the destructor
    // after an explicit let_go, returns at once.
    void let_go() {
        if (pid_ <= 0) {
            return;
        }
        [[maybe_unused]] auto told = ::write(release_[1], "r", 1);
        // The child returns 0 only if it opened and locked the file, so this also checks that the
        // lock was really taken.
        EXPECT_TRUE(exited_with(wait_for_child(pid_), 0));
        ::close(release_[0]);
        ::close(release_[1]);
        pid_ = -1;
    }

  private:
    int release_[2] = {-1, -1};
    pid_t pid_ = -1;
};

class CardLock : public ::testing::Test {
  protected:
    // Creates the node empty and closes it at once. Each test reopens it through open_node.
    CardLock() : node_(directory_.file("node")) { ::close(::creat(node_.c_str(), 0600)); }

    // Every call opens a new descriptor, so two calls in one test compete for the lock like
    // separate runs. The destructor closes each descriptor.
    [[nodiscard]] int open_node(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        opened_.push_back(fd);
        return fd;
    }
    ~CardLock() override {
        for (const int fd : opened_) {
            ::close(fd);
        }
    }

    TemporaryDirectory directory_;
    std::string node_;
    std::vector<int> opened_;
};

TEST_F(CardLock, ASecondRunWaitsItsBoundThenGivesUpNamingTheDevice) {
    LockHolder holder(node_);
    const auto started = Clock::now();
    // The first option is the wait bound, as the cause text shows ("after waiting 200 ms").
    const auto locked = lock_card(open_node(node_), "/dev/vek0", {200ms, 10ms});
    const auto waited = Clock::now() - started;
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().message(), "VEK device /dev/vek0 is in use by another run");
    ASSERT_NE(locked.error().cause(), nullptr);
    EXPECT_EQ(locked.error().cause()->message(), "still locked after waiting 200 ms");
    EXPECT_GE(waited, 200ms);
    // The 2 s ceiling only leaves room for a slow scheduler. It catches a wait that ignores its
    // bound.
    EXPECT_LT(waited, 2s);

    holder.let_go();
    // A zero bound shows that the lock is granted with no waiting once the holder has exited.
    EXPECT_TRUE(lock_card(open_node(node_), "/dev/vek0", {0ms, 10ms}));
}

TEST_F(CardLock, ARunThatLetsGoInTimeIsWaitedFor) {
    // The holder lets go by itself after 150 ms. The default bound of lock_card must outlast that
    // for this to succeed.
    LockHolder holder(node_, 150ms);
    const auto started = Clock::now();
    EXPECT_TRUE(lock_card(open_node(node_), "/dev/vek0"));
    // Checks 100 ms rather than 150 ms because part of the hold passes before started is read.
    EXPECT_GE(Clock::now() - started, 100ms);
}

TEST_F(CardLock, TheLockFollowsTheNodeNotItsPath) {
    const std::string hard_link = directory_.file("hard");
    const std::string symbolic_link = directory_.file("symbolic");
    const std::string other = directory_.file("other");
    ASSERT_EQ(::link(node_.c_str(), hard_link.c_str()), 0);
    ASSERT_EQ(::symlink(node_.c_str(), symbolic_link.c_str()), 0);
    ::close(::creat(other.c_str(), 0600));

    LockHolder holder(node_);
    for (const std::string& path :
         {node_, hard_link, symbolic_link, directory_.path() + "/./node"}) {
        SCOPED_TRACE(path);
        const auto locked = lock_card(open_node(path), path, {20ms, 10ms});
        ASSERT_FALSE(locked);
        EXPECT_EQ(locked.error().kind(), SessionError::Kind::Busy);
    }
    // A different file in the same directory still locks, so the lock belongs to the file and not
    // to its directory.
    EXPECT_TRUE(lock_card(open_node(other), other, {0ms, 10ms}));
}

TEST_F(CardLock, OtherFailuresGiveTheOsError) {
    const auto locked = lock_card(-1, "/dev/vek\n0");
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().kind(), SessionError::Kind::Lock);
    EXPECT_EQ(locked.error().message(), "lock VEK device /dev/vek\\u{a}0");
    // A C1 control (U+009B, which starts a terminal command) is escaped too; other text is not.
    EXPECT_EQ(lock_card(-1,
                        "/dev/\xc2\x9b"
                        "2J\xc3\xa9")
                  .error()
                  .message(),
              "lock VEK device /dev/\\u{9b}2J"
              "\xc3\xa9");
    ASSERT_NE(locked.error().cause(), nullptr);
    EXPECT_EQ(locked.error().cause()->message(), vek_error::OsError(EBADF).message());
}

TEST_F(CardLock, ASignalEndsTheWait) {
    LockHolder holder(node_);
    const std::string node = node_;
    // Runs in a child because it installs signal handlers and sends itself SIGTERM. Its exit code
    // 0 stands for every check passing.
    const int status = run_in_child([&node] {
        install_signal_handlers();
        const int fd = ::open(node.c_str(), O_RDWR);
        ::kill(::getpid(), SIGTERM);
        const auto started = Clock::now();
        const auto locked = lock_card(fd, node);
        const bool prompt = Clock::now() - started < 1s;
        return !locked && locked.error().interrupt_signal() == SIGTERM &&
                       locked.error().message() == "interrupted by SIGTERM" && prompt
                   ? 0
                   : 1;
    });
    EXPECT_TRUE(exited_with(status, 0));
}

}  // namespace
}  // namespace vek_session
