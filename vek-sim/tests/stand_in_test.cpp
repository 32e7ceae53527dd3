// The kernel-driver stand-in in this process: the node's calls reach the card and are logged,
// other calls go on to the C library, and every step can be made to fail.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "card_test_support.hpp"
#include "vek_sim/stand_in.hpp"

extern "C" int __open_2(const char* path, int flags);

namespace vek_sim {
namespace {

using card_test::make_card;

constexpr const char* NODE = "/dev/vek-sim-test-NODE";
constexpr std::size_t WINDOW_BYTES = 0x80000;
// Passed to ioctl with the plain argument 0; any other argument gets EINVAL.
constexpr unsigned long ATTACH_REQUEST = 0xC008ED0AUL;
// Accepted only after ATTACH_REQUEST on the same descriptor; before that it fails with EINVAL.
constexpr unsigned long SET_ID_REQUEST = 0xC008ED0EUL;

class StandIn : public ::testing::Test {
  protected:
    // Builds the card from scenario text and serves it at NODE, replacing whatever card was
    // attached before.
    void load(const std::string& scenario) {
        card_.emplace(make_card(scenario));
        auto attached = attach_card(*card_, NODE);
        ASSERT_TRUE(attached) << attached.error();
    }
    // Runs after every test, loaded or not, so no card stays served at NODE into the next test.
    void TearDown() override { detach_card(); }

    // Indexes the card's call log without a bounds check, so every test asserts the log's size
    // before it calls this.
    const DriverCallRecord& call(std::size_t index) { return card_->driver_calls()[index]; }

    std::optional<Card> card_;
};

// Walks the tool's whole sequence on one descriptor: open, map, attach, set ID, three register
// accesses, unmap, close.
TEST_F(StandIn, ServesTheToolsSequenceAndLogsEveryCall) {
    load("tiles 4\ndefault supervisor state 1\ntile 2 exchange 7 9\n");
    const int fd = open(NODE, O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_RDWR);
    void* base = mmap(nullptr, WINDOW_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(base, MAP_FAILED) << std::strerror(errno);
    EXPECT_EQ(ioctl(fd, ATTACH_REQUEST, 0UL), 0);
    EXPECT_EQ(ioctl(fd, SET_ID_REQUEST, 0UL), 0);

    auto* window = static_cast<volatile std::uint32_t*>(base);
    // The scenario's "tile 2 exchange 7 9" puts 7 in this register, so reading 7 proves the load
    // reaches the card's state.
    EXPECT_EQ(window[0x300A8 / 4], 7u) << "tile 2 TDI_INCOMING_DCOUNT";
    window[0x30084 / 4] = 1;  // tile 2 run break
    // The run-break write moves tile 2 from the default supervisor state 1 to 2, and both the
    // register and the card report it.
    EXPECT_EQ(window[0x30080 / 4], 2u);
    EXPECT_EQ(card_->context_state(2, 0), 2);

    EXPECT_EQ(munmap(base, WINDOW_BYTES), 0);
    EXPECT_EQ(close(fd), 0);
    // fcntl fails on a descriptor that is no longer open, so -1 shows close reached the C library
    // as well as the log.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the descriptor was really closed";

    const auto calls = card_->driver_calls();
    // Six calls: open, mmap, two ioctls, munmap, close; the register accesses are not driver calls
    // and are not counted here.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(call(0).call, DriverCall::Open);
    // The logged open flags are O_RDWR | O_CLOEXEC as passed, which is 0x80002 with Linux's flag
    // values.
    EXPECT_EQ(call(0).args[0], 0x80002u);
    EXPECT_EQ(call(0).result, fd);
    EXPECT_EQ(call(1).call, DriverCall::Mmap);
    // mmap's six arguments in their order: address hint 0, length, protection READ|WRITE (3),
    // MAP_SHARED (1), descriptor, offset 0.
    EXPECT_THAT(std::vector<std::uint64_t>(call(1).args, call(1).args + 6),
                ::testing::ElementsAre(0u, 0x80000u, 3u, 1u, static_cast<std::uint64_t>(fd), 0u));
    // An mmap's logged result is the address it returned, stored as an integer.
    EXPECT_EQ(call(1).result, reinterpret_cast<std::intptr_t>(base));
    for (const std::size_t i : {2u, 3u}) {
        EXPECT_EQ(call(i).call, DriverCall::Ioctl);
        EXPECT_EQ(call(i).args[0], static_cast<std::uint64_t>(fd));
        EXPECT_EQ(call(i).args[2], 0u);
        EXPECT_EQ(call(i).result, 0);
    }
    EXPECT_EQ(call(2).args[1], ATTACH_REQUEST);
    EXPECT_EQ(call(3).args[1], SET_ID_REQUEST);
    EXPECT_EQ(call(4).call, DriverCall::Munmap);
    EXPECT_EQ(call(4).args[0], reinterpret_cast<std::uintptr_t>(base));
    EXPECT_EQ(call(4).args[1], 0x80000u);
    EXPECT_EQ(call(5).call, DriverCall::Close);
    EXPECT_EQ(call(5).args[0], static_cast<std::uint64_t>(fd));

    // The log puts the register accesses between the calls where they happened.
    std::vector<std::string> kinds;
    // The log interleaves the two kinds of record; the enum's numbers go Open 0, Ioctl 1, Mmap 2,
    // Munmap 3, Close 4, as the expected list below shows.
    for (const LogEntry& entry : card_->log()) {
        kinds.push_back(
            std::holds_alternative<AccessRecord>(entry)
                ? "access"
                : std::to_string(static_cast<int>(std::get<DriverCallRecord>(entry).call)));
    }
    // Three accesses: the read of the incoming count, the run-break write and the state read;
    // card_->context_state does not add one.
    EXPECT_THAT(kinds,
                ::testing::ElementsAre("0", "2", "1", "1", "access", "access", "access", "3", "4"));
}

// A descriptor or mapping that is not the node's passes through to the C library untouched and
// leaves the card's log empty.
TEST_F(StandIn, OtherFilesAndMappingsGoToTheCLibrary) {
    load("tiles 1\n");
    const int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    void* memory = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    EXPECT_EQ(munmap(memory, 4096), 0);
    EXPECT_EQ(ioctl(fd, ATTACH_REQUEST, 0UL), -1) << "/dev/null knows no such request";
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(close(fd), 0);
    EXPECT_TRUE(card_->driver_calls().empty());
}

TEST_F(StandIn, EveryOpenVariantReachesTheNode) {
    load("tiles 1\n");
    // All five descriptors are opened before the loop closes any, so the log holds five opens and
    // then five closes.
    const int fds[] = {open(NODE, O_RDWR), open64(NODE, O_RDONLY | O_CLOEXEC),
                       openat(AT_FDCWD, NODE, O_RDWR), openat64(-1, NODE, O_RDWR),
                       __open_2(NODE, O_WRONLY)};
    for (const int fd : fds) {
        EXPECT_GE(fd, 0);
        close(fd);
    }
    ASSERT_EQ(card_->driver_calls().size(), 10u);
    // The five opens come first, then the five closes.
    EXPECT_EQ(call(1).args[0], static_cast<std::uint64_t>(O_RDONLY | O_CLOEXEC));
    // openat's directory descriptor is logged in the third argument slot, whether AT_FDCWD or -1.
    EXPECT_EQ(static_cast<std::int64_t>(call(2).args[2]), AT_FDCWD);
    // With an absolute path the directory is not used, yet the -1 still appears in the log as
    // passed.
    EXPECT_EQ(static_cast<std::int64_t>(call(3).args[2]), -1) << "openat's directory is logged";
    EXPECT_EQ(call(4).args[0], static_cast<std::uint64_t>(O_WRONLY));
    EXPECT_EQ(call(9).call, DriverCall::Close);
}

TEST_F(StandIn, NodeIsGoneOnceTheCardIsDetachedOrDestroyed) {
    load("tiles 1\n");
    // Destroying the card is enough to stop service at NODE; TearDown's later detach_card finds
    // nothing to do.
    card_.reset();
    EXPECT_EQ(open(NODE, O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(StandIn, AMovedCardIsServedUntilItsLastOwnerGoes) {
    load("tiles 1\n");
    // Moving the card moves its registration at NODE with it, so the new owner keeps the node
    // served.
    std::optional<Card> moved(std::move(*card_));
    card_.reset();  // the moved-from Card holds nothing to release
    const int fd = open(NODE, O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_NE(mmap(nullptr, WINDOW_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0), MAP_FAILED);
    // The last owner going takes the attached window and the node with it, even though fd is still
    // open.
    moved.reset();
    EXPECT_EQ(attached_window(), nullptr) << "the window went with the card";
    EXPECT_EQ(open(NODE, O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
    // The descriptor outlives the card and is closed here only to release it.
    close(fd);
}

// Two descriptors refer to the same file exactly when both the device and the inode numbers match.
struct Identity {
    dev_t device;
    ino_t inode;
    bool operator==(const Identity&) const = default;
};

// The node's descriptor is backed by a regular file, which fstat sees; EXPECT rather than ASSERT
// lets the value return even when a check fails.
Identity identity_of(int fd) {
    struct stat info {};
    EXPECT_EQ(fstat(fd, &info), 0) << std::strerror(errno);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    return {info.st_dev, info.st_ino};
}

// What a child process finds when it opens the node and asks for the lock: 0 refused with
// EWOULDBLOCK, 1 locked, 2 something else failed, 3 the node is another inode.
int lock_from_child(const Identity& expected) {
    // The child opens its own descriptor, so its flock competes with the parent's like a separate
    // process locking the device.
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(NODE, O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            // _exit skips gtest's and the C library's exit handlers, so the child ends without
            // running the parent's test teardown or flushing its buffers twice.
            _exit(2);
        }
        struct stat info {};
        if (fstat(fd, &info) != 0 || info.st_dev != expected.device ||
            info.st_ino != expected.inode) {
            _exit(3);
        }
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            _exit(1);
        }
        _exit(errno == EWOULDBLOCK ? 0 : 2);
    }
    int status = -1;
    waitpid(child, &status, 0);
    // A child killed by a signal has no exit status, so that case reports -1, outside the four
    // codes.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The node is the card's own state file: one inode for every process of a card, another for
// every other card, so an advisory lock on the node is a lock on the card.
TEST_F(StandIn, TheNodeIsOneInodePerCardAndLocksLikeADevice) {
    load("tiles 1\n");
    const int fd = open(NODE, O_RDWR | O_CLOEXEC);
    const int read_only = open(NODE, O_RDONLY);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_GE(read_only, 0) << std::strerror(errno);
    EXPECT_EQ(fcntl(read_only, F_GETFL) & O_ACCMODE, O_RDONLY);
    EXPECT_EQ(fcntl(read_only, F_GETFD) & FD_CLOEXEC, 0) << "close-on-exec only when asked";
    const Identity card = identity_of(fd);
    EXPECT_EQ(identity_of(read_only), card);
    struct stat file {};
    // The card's path names the same file the node's descriptors stand for.
    ASSERT_EQ(stat(card_->path().c_str(), &file), 0);
    EXPECT_EQ(card, (Identity{file.st_dev, file.st_ino}));

    // The child's descriptor closed when it exited, taking its lock along, so the parent's first
    // try can succeed.
    EXPECT_EQ(lock_from_child(card), 1) << "nobody holds it yet (the child's lock went with it)";
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
    // flock locks belong to open file descriptions, so a second open in the same process conflicts
    // with the first.
    EXPECT_EQ(flock(read_only, LOCK_EX | LOCK_NB), -1) << "another open of the node";
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_EQ(lock_from_child(card), 0);
    close(read_only);
    EXPECT_EQ(close(fd), 0);
    EXPECT_EQ(lock_from_child(card), 1) << "closing the node let the lock go";

    // The children's calls are logged under their own pid.
    std::vector<std::int32_t> open_pids;
    for (const DriverCallRecord& record : card_->driver_calls()) {
        if (record.call == DriverCall::Open) {
            open_pids.push_back(record.pid);
        }
    }
    // Five opens on this card: fd and read_only in this process, then one open by each of the
    // three children.
    ASSERT_EQ(open_pids.size(), 5u);
    EXPECT_EQ(open_pids[0], getpid());
    EXPECT_EQ(open_pids[1], getpid());
    EXPECT_NE(open_pids[2], getpid());
    // Each child is a new process, so consecutive children log different pids.
    EXPECT_NE(open_pids[3], open_pids[2]);

    Card other = make_card("tiles 1\n");
    // Attaching another card at NODE replaces the first one there, so the next open reaches a
    // different backing file.
    ASSERT_TRUE(attach_card(other, NODE));
    const int other_fd = open(NODE, O_RDWR | O_CLOEXEC);
    ASSERT_GE(other_fd, 0);
    EXPECT_NE(identity_of(other_fd), card) << "two cards, two inodes";
    close(other_fd);
}

// A program that wrote its output into the device (a closed standard output reused as the
// node's descriptor) must not destroy the card: the bytes land past it.
TEST_F(StandIn, BytesWrittenIntoTheNodeLeaveTheCardIntact) {
    load("tiles 2\ntile 1 context 0 m 2 0x99\n");
    const int fd = open(NODE, O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string text = "logical=0 physical=0 context=1\n";
    // The write goes into the backing file and reports the full count, but it does not disturb the
    // card's saved state.
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    // Reading the file back as a card shows the register from the scenario still set.
    auto reopened = Card::open(card_->path());
    ASSERT_TRUE(reopened) << reopened.error();
    EXPECT_EQ(reopened->m_register(1, 0, 2), 0x99u);
    // Only the open and the close were logged; the write is not among the driver calls.
    EXPECT_EQ(reopened->driver_calls().size(), 2u);
}

// The steps in the tool's order; the test walks them by incrementing the enum, and each step's
// number is also the count of calls logged before it.
enum class Step { Open, Map, Attach, SetId, Unmap, Close };

struct FaultCase {
    const char* name;
    const char* fault;
    Step step;
    long result;
    // The test sets errno to EXDEV before every step, so an EXDEV left afterwards shows the step
    // never wrote errno.
    int error;  // errno after the step; EXDEV: untouched
};

class StandInFault : public StandIn, public ::testing::WithParamInterface<FaultCase> {};

// Runs the tool's sequence up to the faulty step and checks that step's outcome and log.
TEST_P(StandInFault, TheStepFailsAsConfigured) {
    const FaultCase& c = GetParam();
    load(std::string("tiles 1\n") + c.fault + "\n");
    int fd = -1;
    void* base = nullptr;
    long result = 0;
    // Every step before c.step runs and succeeds, so only the last one meets the configured fault.
    for (Step step = Step::Open; step <= c.step;
         step = static_cast<Step>(static_cast<int>(step) + 1)) {
        errno = EXDEV;
        switch (step) {
            case Step::Open:
                result = fd = open(NODE, O_RDWR | O_CLOEXEC);
                break;
            case Step::Map:
                base = mmap(nullptr, WINDOW_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                result = base == MAP_FAILED ? -1 : 0;
                break;
            case Step::Attach:
                result = ioctl(fd, ATTACH_REQUEST, 0UL);
                break;
            case Step::SetId:
                result = ioctl(fd, SET_ID_REQUEST, 0UL);
                break;
            case Step::Unmap:
                result = munmap(base, WINDOW_BYTES);
                break;
            case Step::Close:
                result = close(fd);
                break;
        }
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(errno, c.error);
    const DriverCallRecord& last = card_->driver_calls().back();
    // One logged call per step run; a fault on SetId (step 3) leaves open, mmap, attach and
    // set-id, four records.
    EXPECT_EQ(card_->driver_calls().size(), static_cast<std::size_t>(c.step) + 1);
    // A failed mmap returns MAP_FAILED, which the log holds as -1.
    EXPECT_EQ(last.result, c.step == Step::Map ? -1 : c.result);
    // A positive result with errno untouched is logged with error 0.
    EXPECT_EQ(last.error, c.error == EXDEV ? 0 : c.error);
    if (c.step == Step::Unmap) {
        EXPECT_EQ(attached_window(), base) << "a failed munmap leaves the window";
    }
    if (c.step == Step::Close) {
        // The descriptor is gone although close returned -1, as a real close on Linux also leaves
        // it.
        EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "closed even though close reported a failure";
    } else if (fd >= 0) {
        // Closing here happens after the checks, so this extra logged call does not change the
        // counts above.
        close(fd);
    }
}

// Each instance is named by the case's name field, so a failure reads as, for example,
// StandInFault/Table.SetIdPositive.
INSTANTIATE_TEST_SUITE_P(
    Table, StandInFault,
    ::testing::Values(FaultCase{"Open", "fault open EACCES", Step::Open, -1, EACCES},
                      FaultCase{"Map", "fault mmap ENODEV", Step::Map, -1, ENODEV},
                      FaultCase{"Attach", "fault attach ENOTTY", Step::Attach, -1, ENOTTY},
                      FaultCase{"AttachPositive", "fault attach result 1", Step::Attach, 1, EXDEV},
                      FaultCase{"SetId", "fault set-id EPERM", Step::SetId, -1, EPERM},
                      FaultCase{"SetIdPositive", "fault set-id result 2 errno EIO", Step::SetId, 2,
                                EIO},
                      FaultCase{"Unmap", "fault munmap EBUSY", Step::Unmap, -1, EBUSY},
                      FaultCase{"Close", "fault close EIO", Step::Close, -1, EIO}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(StandIn, RefusesWhatTheCardsDriverDoesNotDo) {
    load("tiles 1\n");
    const int fd = open(NODE, O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Clears errno first so the return value is mmap's own error, or 0 when the mapping succeeded.
    auto map = [&](std::size_t length, int flags, off_t offset) {
        errno = 0;
        void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, flags, fd, offset);
        return base == MAP_FAILED ? errno : 0;
    };
    // Only the whole window, shared, at offset 0 is accepted; a shorter length, a private mapping
    // or a non-zero offset each fails with EINVAL.
    EXPECT_EQ(map(0x40000, MAP_SHARED, 0), EINVAL);
    EXPECT_EQ(map(WINDOW_BYTES, MAP_PRIVATE, 0), EINVAL);
    EXPECT_EQ(map(WINDOW_BYTES, MAP_SHARED, 4096), EINVAL);

    EXPECT_EQ(ioctl(fd, SET_ID_REQUEST, 0UL), -1) << "set ID before attach";
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(ioctl(fd, ATTACH_REQUEST, 1UL), -1) << "the argument is the plain value 0";
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(ioctl(fd, 0xC008ED0BUL, 0UL), -1);
    EXPECT_EQ(errno, ENOTTY);

    void* base = mmap(nullptr, WINDOW_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(base, MAP_FAILED);
    // A second mapping while one window exists fails with EBUSY and does not disturb the first.
    EXPECT_EQ(map(WINDOW_BYTES, MAP_SHARED, 0), EBUSY) << "one window at a time";
    // munmap must name exactly the window: a shorter length or a shifted start fails with EINVAL
    // and leaves the window attached.
    EXPECT_EQ(munmap(base, 0x1000), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(munmap(static_cast<char*>(base) + 0x1000, WINDOW_BYTES), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(attached_window(), base);
    EXPECT_EQ(munmap(base, WINDOW_BYTES), 0);
    EXPECT_EQ(attached_window(), nullptr);
    close(fd);
}

// An instruction the window cannot decode is single-stepped; its store starts from the
// register's value as peek gives it, so the program does not see a read it never made.
TEST_F(StandIn, ReadModifyWriteKeepsTheOtherBitsWithoutARead) {
    load("tiles 1\ntile 0 data 0x10\n");
    const int fd = open(NODE, O_RDWR | O_CLOEXEC);
    void* base = mmap(nullptr, WINDOW_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(base, MAP_FAILED);
    auto* data = static_cast<char*>(base) + 0x3001C;
    // An x86 OR straight into memory, one instruction that both reads and writes the register.
    asm volatile("orl $4, (%0)" : : "r"(data) : "memory");
    // 0x10 from the scenario OR 4 gives 0x14, so the stored value kept the bit that was already
    // set.
    EXPECT_EQ(card_->tile(0).data, 0x14u);
    // Only the store is logged: the old value was taken by peek, so no read access appears.
    ASSERT_EQ(card_->accesses().size(), 1u);
    EXPECT_EQ(card_->accesses()[0].flags, ACCESS_WRITE);
    EXPECT_EQ(card_->accesses()[0].value, 0x14u);
    EXPECT_EQ(munmap(base, WINDOW_BYTES), 0);
    close(fd);
}

TEST_F(StandIn, FrozenWindowHoldsTheRegistersWithoutLogging) {
    load(
        "tiles 3\nwindow frozen\ndefault supervisor state 1\ntile 2 receive-error 5\n"
        "tile 2 exchange 3 4\nword 0x10 0x77\n");
    const int fd = open(NODE, O_RDWR | O_CLOEXEC);
    void* base = mmap(nullptr, WINDOW_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(base, MAP_FAILED);
    auto* window = static_cast<volatile std::uint32_t*>(base);
    // The scenario's supervisor state 1 and receive error 5 both appear in this one register, as 1
    // | 5 << 27.
    EXPECT_EQ(window[0x30080 / 4], 1u | (5u << 27));
    EXPECT_EQ(window[0x300A8 / 4], 3u);
    EXPECT_EQ(window[0x300AC / 4], 4u);
    EXPECT_EQ(window[0x10 / 4], 0x77u);
    window[0x30084 / 4] = 1;
    // The run-break write leaves the state and the card's run_break untouched, and a frozen window
    // logs no access.
    EXPECT_EQ(window[0x30080 / 4], 1u | (5u << 27)) << "no behaviour behind a frozen window";
    EXPECT_EQ(card_->run_break(2), 0u);
    EXPECT_TRUE(card_->accesses().empty());
    EXPECT_EQ(munmap(base, WINDOW_BYTES), 0);
    close(fd);
}

TEST_F(StandIn, ServesSeveralCardsEachAtItsNodeWithItsOwnWindowAndLog) {
    load("tiles 4\ntile 1 exchange 11 0\n");
    Card second = make_card("tiles 4\ntile 1 exchange 22 0\n");
    constexpr const char* SECOND_NODE = "/dev/vek-sim-test-SECOND";
    // add_card keeps the card already at NODE and serves a second one at another path.
    auto added = add_card(second, SECOND_NODE);
    ASSERT_TRUE(added) << added.error();
    // A node serves one card.
    Card third = make_card("tiles 4\n");
    // A path already serving a card refuses another, and the error names the path.
    EXPECT_EQ(add_card(third, SECOND_NODE).error(),
              "node path '/dev/vek-sim-test-SECOND' already serves a card");

    const int first_fd = open(NODE, O_RDWR | O_CLOEXEC);
    const int second_fd = open(SECOND_NODE, O_RDWR | O_CLOEXEC);
    ASSERT_GE(first_fd, 0);
    ASSERT_GE(second_fd, 0);
    struct stat first_node {};
    struct stat second_node {};
    ASSERT_EQ(fstat(first_fd, &first_node), 0);
    ASSERT_EQ(fstat(second_fd, &second_node), 0);
    EXPECT_NE(first_node.st_ino, second_node.st_ino) << "two cards never share a node's identity";
    // Both windows at once, each reaching its own card.
    void* first = mmap(nullptr, WINDOW_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, first_fd, 0);
    void* second_window =
        mmap(nullptr, WINDOW_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, second_fd, 0);
    ASSERT_NE(first, MAP_FAILED);
    ASSERT_NE(second_window, MAP_FAILED);
    // Each scenario set tile 1's exchange to a different value, so each window reads 11 or 22 from
    // its own card.
    EXPECT_EQ(static_cast<volatile std::uint32_t*>(first)[0x30068 / 4], 11u);
    EXPECT_EQ(static_cast<volatile std::uint32_t*>(second_window)[0x30068 / 4], 22u);
    EXPECT_EQ(munmap(second_window, WINDOW_BYTES), 0);
    EXPECT_EQ(munmap(first, WINDOW_BYTES), 0);
    EXPECT_EQ(close(second_fd), 0);
    EXPECT_EQ(close(first_fd), 0);
    // Each card logged its own calls and accesses only.
    EXPECT_EQ(card_->driver_calls().size(), 4u);
    EXPECT_EQ(second.driver_calls().size(), 4u);
    EXPECT_EQ(card_->counters().accesses, 1u);
    EXPECT_EQ(second.counters().accesses, 1u);

    // A card that goes away stops being served; the others stay.
    { const Card gone = std::move(second); }
    EXPECT_LT(open(SECOND_NODE, O_RDWR | O_CLOEXEC), 0);
    const int again = open(NODE, O_RDWR | O_CLOEXEC);
    EXPECT_GE(again, 0);
    EXPECT_EQ(close(again), 0);
}

}  // namespace
}  // namespace vek_sim
