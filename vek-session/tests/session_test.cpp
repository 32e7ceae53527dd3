// A session on a simulated card served in this process.

#include "vek_session/session.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include "session_test_support.hpp"
#include "vek_sim/card.hpp"
#include "vek_sim/stand_in.hpp"

namespace vek_session {
namespace {

using namespace test_support;
using namespace std::chrono_literals;
using vek_driver::BracketRecord;

// Path where the simulated card is attached for each test.
constexpr const char* NODE = "/dev/vek-session-test";

// Tile 5's supervisor runs, M register 0 holds 0xdead.
constexpr const char* CARD =
    "tiles 8\ndefault supervisor state 1\ntile 5 context 0 m 0 0xdead\n"
    "tile 5 context 0 special 0xa1 17\n";

class SessionTest : public ::testing::Test {
  protected:
    // Parses the scenario into a new simulated card, keeps it in card_ for the test's checks, and
    // attaches it at NODE.
    void load(const std::string& scenario) {
        auto card = vek_sim::Card::from_text(scenario);
        ASSERT_TRUE(card) << card.error();
        card_.emplace(std::move(*card));
        ASSERT_TRUE(vek_sim::attach_card(*card_, NODE));
    }
    // The record file's path for the simulated node, found the way a run finds it.
    [[nodiscard]] std::string record_path() const {
        const int fd = ::open(NODE, O_RDWR | O_CLOEXEC);
        struct stat seen {};
        ::fstat(fd, &seen);
        ::close(fd);
        return directory_.file(record_file_name(seen));
    }
    // Keeps the record file in the test's temporary directory and bounds the lock wait to 100 ms,
    // the figure the refused-lock test expects in its message.
    [[nodiscard]] SessionOptions options() const { return {directory_.path(), {100ms, 10ms}}; }

    TemporaryDirectory directory_;
    std::optional<vek_sim::Card> card_;
};

TEST_F(SessionTest, TheDevicesBracketsWriteTheRecordFileWhichGoesWithTheSession) {
    load(CARD);
    {
        auto session = Session::open(NODE, options());
        ASSERT_TRUE(session) << session.error().message();
        // A clean card with no record left over gives no notices.
        EXPECT_TRUE(session->notices().empty());
        const RecordFile& file = session->record_file();
        EXPECT_EQ(file.path(), record_path());
        EXPECT_EQ(file.problem(), std::nullopt);
        // The device's brackets write straight into the record kept by the record file.
        EXPECT_EQ(session->device().bracket_record(), &file.record());
        EXPECT_EQ(file.record().pid, static_cast<std::uint32_t>(::getpid()));
        // Reading a special register goes through a bracket. The record is closed again
        // afterwards, and the file still exists while the session lasts.
        EXPECT_EQ(session->device().read_tile_special_register(5, 0, 0xa1), 17U);
        EXPECT_FALSE(file.record().is_open());
        EXPECT_TRUE(std::filesystem::exists(record_path()));
    }
    EXPECT_FALSE(std::filesystem::exists(record_path()));
    // Expects the simulated card's check to report nothing once the session has closed.
    EXPECT_TRUE(card_->check().empty());
}

TEST_F(SessionTest, ABracketAKilledRunLeftOpenIsClosedFirstAndTold) {
    // The killed run had stopped tile 5's supervisor and moved a value through M register 0.
    load(std::string(CARD) + "tile 5 run-break 1\ntile 5 context 0 m 0 17\n");
    {
        const int fd = ::open(NODE, O_RDWR | O_CLOEXEC);
        // The descriptor is only needed while opening. The record is filled in after it is closed,
        // and because held is set, the file stays for the session below.
        const RecordFile left = RecordFile::open(fd, directory_.path());
        ::close(fd);
        BracketRecord& record = left.record();
        record.tile = 5;
        record.initial_state = 1;
        record.stop_request = 1;
        record.saved_m0 = 0xdead;
        record.pid = 999;
        record.held = BracketRecord::CONTEXT_HELD | BracketRecord::SCRATCH_HELD;
    }
    // Clears the setup's accesses, so the check afterwards sees only what the session did.
    card_->clear_log();
    auto session = Session::open(NODE, options());
    ASSERT_TRUE(session) << session.error().message();
    ASSERT_EQ(session->notices().size(), 1U);
    EXPECT_EQ(session->notices()[0].kind, Notice::Kind::BracketClosed);
    // old_run_break keeps its zero default, so the run break is put back to 0x00000000.
    EXPECT_EQ(session->notices()[0].text,
              "Note: closed the context bracket that run 999 left open on physical tile 5 "
              "context 0: M register 0 put back (0x0000dead), TDI_RUN_BREAK put back "
              "(0x00000000), context resumed");
    // The context runs again, the run break is cleared, and M register 0 holds the saved 0xdead.
    EXPECT_EQ(card_->context_state(5, 0), 1U);
    EXPECT_EQ(card_->run_break(5), 0U);
    EXPECT_EQ(card_->m_register(5, 0, 0), 0xdeadU);
    EXPECT_EQ(card_->violations(), 0U);
    EXPECT_FALSE(session->record_file().record().is_open());
}

TEST_F(SessionTest, ACardLockedByAnotherRunIsRefusedUntouched) {
    load(CARD);
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    // The other run: the same node, opened in another process.
    const pid_t other = start_child([&] {
        const int fd = ::open(NODE, O_RDWR | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
            return 1;
        }
        [[maybe_unused]] auto told = ::write(ready[1], "l", 1);
        char go = 0;
        [[maybe_unused]] auto heard = ::read(release[0], &go, 1);
        return 0;
    });
    char locked = 0;
    // Waits until the child holds the lock before the session tries.
    ASSERT_EQ(::read(ready[0], &locked, 1), 1);
    card_->clear_log();

    auto session = Session::open(NODE, options());
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().message(),
              std::string("VEK device ") + NODE + " is in use by another run");
    EXPECT_EQ(session.error().cause()->message(), "still locked after waiting 100 ms");
    // The session is refused before any access to the card and before any record file is created.
    EXPECT_TRUE(card_->accesses().empty());
    EXPECT_FALSE(std::filesystem::exists(record_path()));

    [[maybe_unused]] auto told = ::write(release[1], "r", 1);
    EXPECT_TRUE(exited_with(wait_for_child(other), 0));
    // Once the other run has exited, the same options succeed.
    EXPECT_TRUE(Session::open(NODE, options()));
    for (const int fd : {ready[0], ready[1], release[0], release[1]}) {
        ::close(fd);
    }
}

TEST_F(SessionTest, ARecordThatCannotBeKeptIsToldAndTheRunGoesOn) {
    load(CARD);
    SessionOptions nowhere = options();
    // A directory that does not exist, so the record file cannot be created.
    nowhere.record_directory = directory_.file("missing");
    auto session = Session::open(NODE, nowhere);
    ASSERT_TRUE(session) << session.error().message();
    ASSERT_EQ(session->notices().size(), 1U);
    EXPECT_EQ(session->notices()[0].kind, Notice::Kind::RecordNotKept);
    // The notice names the directory in which the record could not be kept.
    EXPECT_NE(session->notices()[0].text.find(directory_.file("missing")), std::string::npos);
    // The brackets still write the record, in memory, where the signal handlers look.
    EXPECT_EQ(session->device().bracket_record(), &session->record_file().record());
    // The run goes on: brackets still work using the record in memory.
    EXPECT_EQ(session->device().read_tile_special_register(5, 0, 0xa1), 17U);
}

TEST_F(SessionTest, AFailedOpenIsTheDriversErrorUnchanged) {
    load(CARD);
    auto session = Session::open("/dev/vek-session-missing", options());
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().kind(), SessionError::Kind::Driver);
    // The error the driver gives for a missing node. The session must pass on its message, cause
    // and debug text unchanged.
    const auto driver_error =
        vek_driver::DriverError::io("open VEK device", vek_error::OsError(ENOENT));
    EXPECT_EQ(session.error().message(), driver_error.message());
    ASSERT_NE(session.error().cause(), nullptr);
    EXPECT_EQ(session.error().cause()->message(), vek_error::OsError(ENOENT).message());
    EXPECT_EQ(session.error().debug(), driver_error.debug());
}

}  // namespace
}  // namespace vek_session
