/*
 * Tests `Device::open` against the simulator's node and against real paths. A successful open
 * makes open, mmap and two ioctls with exact arguments, and dropping the Device makes munmap then
 * close. A failing step yields an Io error prefixed with the step and the OS error text, and it
 * leaves no descriptor, mapping or attached window behind. The tests also cover NUL bytes in the
 * path, release after moves, and the diagnostic events sent to an installed subscriber.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "simulated_card.hpp"
#include "vek_driver/device.hpp"
#include "vek_driver/diagnostics.hpp"

namespace vek_driver {
namespace {

using namespace test_support;
using vek_sim::DriverCall;

// Builds the expected error text, e.g. for ENOENT "No such file or directory (os error 2)" on
// glibc.
std::string os_text(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

// Counts entries of /proc/self/fd, including "." and ".." and the directory's own descriptor. Only
// equality of two counts is used, so that constant part cancels. Returns 0 if the directory cannot
// be opened.
int open_descriptor_count() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir) != nullptr) {
            ++count;
        }
        ::closedir(dir);
    }
    return count;
}

std::vector<DriverCall> calls(const vek_sim::Card& card) {
    std::vector<DriverCall> seen;
    for (const auto& record : card.driver_calls()) {
        seen.push_back(record.call);
    }
    return seen;
}

TEST(DeviceOpen, OpensMapsAttachesAndReleasesWithTheExactArguments) {
    SimulatedCard sim("tiles 4\n");
    {
        auto device = Device::open(TEST_NODE);
        ASSERT_TRUE(device) << device.error().message();
        // Close-on-exec is the only descriptor flag set.
        EXPECT_EQ(::fcntl(device->fd(), F_GETFD), FD_CLOEXEC);
        EXPECT_EQ(device->config(), vek_sim::attached_window());
    }
    const auto records = sim.card().driver_calls();
    ASSERT_EQ(calls(sim.card()),
              (std::vector{DriverCall::Open, DriverCall::Mmap, DriverCall::Ioctl, DriverCall::Ioctl,
                           DriverCall::Munmap, DriverCall::Close}));
    // The descriptor returned by open, against which every later call's arguments are checked.
    const auto fd = static_cast<std::uint64_t>(records[0].result);
    EXPECT_EQ(records[0].args[0], 0x80002U);  // O_RDWR | O_CLOEXEC, nothing else
    // mmap arguments: no address hint, length 0x80000, PROT_READ|PROT_WRITE (3), MAP_SHARED (1),
    // the descriptor, file offset 0.
    const std::uint64_t mapping[] = {0, 0x80000, 3, 1, fd, 0};
    EXPECT_TRUE(std::equal(std::begin(mapping), std::end(mapping), records[1].args));
    EXPECT_EQ(records[2].args[0], fd);
    // The failure cases below show that the first ioctl is the attach and the second the set-ID.
    // Both pass 0 as their argument.
    EXPECT_EQ(records[2].args[1], 0xC008ED0AU);
    EXPECT_EQ(records[2].args[2], 0U);
    EXPECT_EQ(records[3].args[1], 0xC008ED0EU);
    EXPECT_EQ(records[3].args[2], 0U);
    // munmap gets the address mmap returned and the same length.
    EXPECT_EQ(records[4].args[0], static_cast<std::uint64_t>(records[1].result));
    EXPECT_EQ(records[4].args[1], 0x80000U);
    EXPECT_EQ(records[5].args[0], fd);
    EXPECT_TRUE(sim.card().accesses().empty()) << "open reads nothing from the window";
    EXPECT_EQ(vek_sim::attached_window(), nullptr);
}

struct OpenFailure {
    const char* fault;
    std::string message;
    std::vector<DriverCall> calls;
};

TEST(DeviceOpen, EveryFailingStepIsReportedAndLeavesNothingOpen) {
    using enum DriverCall;
    // Each call list ends with Munmap and Close whenever the mapping or the descriptor exists. So
    // a failure after mmap still undoes both, in that order.
    const OpenFailure cases[] = {
        {"fault open EACCES", "open VEK device: " + os_text(EACCES), {Open}},
        {"fault mmap ENOMEM", "map configuration BAR: " + os_text(ENOMEM), {Open, Mmap, Close}},
        // A close that fails after a failed mapping does not replace the mapping's error.
        {"fault mmap ENODEV\nfault close EIO",
         "map configuration BAR: " + os_text(ENODEV),
         {Open, Mmap, Close}},
        {"fault attach ENOTTY",
         "attach VEK: " + os_text(ENOTTY),
         {Open, Mmap, Ioctl, Munmap, Close}},
        {"fault attach result 1 errno EBUSY",
         "attach VEK: " + os_text(EBUSY),
         {Open, Mmap, Ioctl, Munmap, Close}},
        {"fault set-id EINVAL",
         "set VEK ID: " + os_text(EINVAL),
         {Open, Mmap, Ioctl, Ioctl, Munmap, Close}},
        {"fault set-id result 7 errno EIO",
         "set VEK ID: " + os_text(EIO),
         {Open, Mmap, Ioctl, Ioctl, Munmap, Close}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // Taken per case, so equal counts afterwards show that the failing open leaked no
        // descriptor.
        const int descriptors = open_descriptor_count();
        SimulatedCard sim(std::string("tiles 4\n") + c.fault + "\n");
        auto device = Device::open(TEST_NODE);
        ASSERT_FALSE(device);
        EXPECT_EQ(device.error().kind(), DriverError::Kind::Io);
        EXPECT_EQ(device.error().message(), c.message);
        EXPECT_EQ(calls(sim.card()), c.calls);
        EXPECT_EQ(vek_sim::attached_window(), nullptr);
        EXPECT_EQ(open_descriptor_count(), descriptors);
    }
}

TEST(DeviceOpen, RealPathsFailWithTheSystemsError) {
    // mkstemp creates a real regular file. Only its path is needed, so its descriptor is closed at
    // once.
    char file[] = "/tmp/vek-driver-regular-XXXXXX";
    const int file_fd = ::mkstemp(file);
    ASSERT_GE(file_fd, 0);
    ::close(file_fd);
    const std::pair<std::string, std::string> cases[] = {
        {"", "open VEK device: " + os_text(ENOENT)},
        {"/nonexistent/vek0", "open VEK device: " + os_text(ENOENT)},
        {"/tmp", "open VEK device: " + os_text(EISDIR)},
        // A regular file can be mapped but knows no attach request.
        {file, "attach VEK: " + os_text(ENOTTY)},
    };
    for (const auto& [path, message] : cases) {
        const int descriptors = open_descriptor_count();
        auto device = Device::open(path);
        ASSERT_FALSE(device) << path;
        EXPECT_EQ(device.error().message(), message) << path;
        EXPECT_EQ(open_descriptor_count(), descriptors) << path;
    }
    ::unlink(file);
}

TEST(DeviceOpen, PathWithANulByteFailsBeforeAnySystemCall) {
    SimulatedCard sim("tiles 1\n");
    for (const std::string& path :
         {std::string("/dev/vek-driver-test\0", 21), std::string("\0/dev/vek0", 10)}) {
        auto device = Device::open(path);
        ASSERT_FALSE(device);
        EXPECT_EQ(device.error().message(), "invalid device data: NUL in path");
        // The rejection has no OS error cause, and the simulator saw no driver call at all.
        EXPECT_EQ(device.error().cause(), nullptr);
    }
    EXPECT_TRUE(sim.card().driver_calls().empty());
}

TEST(DeviceOpen, OnlyTheLastOwnerReleasesAfterMoves) {
    SimulatedCard sim("tiles 1\n");
    {
        auto opened = Device::open(TEST_NODE);
        ASSERT_TRUE(opened);
        Device first = std::move(*opened);
        Device second = std::move(first);
        // A moved-from Device reports a null window, and it can be assigned to again.
        EXPECT_EQ(first.config(), nullptr);
        first = std::move(second);
        EXPECT_NE(first.config(), nullptr);
        EXPECT_EQ(second.config(), nullptr);
    }
    std::size_t unmaps = 0;
    std::size_t closes = 0;
    for (const auto& record : sim.card().driver_calls()) {
        unmaps += record.call == DriverCall::Munmap ? 1 : 0;
        closes += record.call == DriverCall::Close ? 1 : 0;
    }
    // Three Device objects held one open, yet the mapping and descriptor were released exactly
    // once.
    EXPECT_EQ(unmaps, 1U);
    EXPECT_EQ(closes, 1U);
}

class RecordingSubscriber final : public diagnostics::Subscriber {
  public:
    struct Seen {
        std::string target;
        diagnostics::Level level;
        std::vector<diagnostics::Field> fields;
    };
    // Accepts only levels that compare at most Info.
    bool enabled(diagnostics::Level level, std::string_view) const override {
        return level <= diagnostics::Level::Info;
    }
    void event(const diagnostics::Event& event) override {
        // Copies target and fields into owned strings and vectors so they can be checked after the
        // call returns.
        events.push_back(
            {std::string(event.target), event.level, {event.fields.begin(), event.fields.end()}});
    }
    std::vector<Seen> events;
};

class DiagnosticEvents : public ::testing::Test {
  protected:
    // set_subscriber returns the one it replaces, which TearDown puts back so later tests are
    // unaffected.
    void SetUp() override { previous_ = diagnostics::set_subscriber(&subscriber_); }
    void TearDown() override { diagnostics::set_subscriber(previous_); }
    RecordingSubscriber subscriber_;
    diagnostics::Subscriber* previous_ = nullptr;
};

// An open event carries exactly two fields: the message, then the path. The path's `recorded` kind
// differs between the two events.
void expect_event(const RecordingSubscriber::Seen& seen, std::string_view message,
                  diagnostics::Recorded recorded, std::string_view path) {
    EXPECT_EQ(seen.target, "vek_driver");
    EXPECT_EQ(seen.level, diagnostics::Level::Info);
    ASSERT_EQ(seen.fields.size(), 2U);
    EXPECT_EQ(seen.fields[0].name, "message");
    EXPECT_EQ(seen.fields[0].value, message);
    EXPECT_EQ(seen.fields[1].name, "path");
    EXPECT_EQ(seen.fields[1].recorded, recorded);
    EXPECT_EQ(seen.fields[1].value, path);
}

TEST_F(DiagnosticEvents, SuccessfulOpenTellsOfTheOpeningAndTheAttachment) {
    SimulatedCard sim("tiles 1\n");
    {
        auto device = Device::open(TEST_NODE);
        ASSERT_TRUE(device);
    }
    ASSERT_EQ(subscriber_.events.size(), 2U);
    // The opening event records the path as String, while the attachment event records it as
    // Display.
    expect_event(subscriber_.events[0], "opening VEK device", diagnostics::Recorded::String,
                 TEST_NODE);
    expect_event(subscriber_.events[1], "VEK device attached", diagnostics::Recorded::Display,
                 TEST_NODE);
}

TEST_F(DiagnosticEvents, FailedOpenTellsOnlyOfTheOpening) {
    // No SimulatedCard exists here, so "/nonexistent" fails at the open call. The NUL path fails
    // before any call. Both still emit the opening event first.
    for (const std::string& path : {std::string("/nonexistent"), std::string("a\0b", 3)}) {
        subscriber_.events.clear();
        EXPECT_FALSE(Device::open(path));
        ASSERT_EQ(subscriber_.events.size(), 1U);
        expect_event(subscriber_.events[0], "opening VEK device", diagnostics::Recorded::String,
                     path);
    }
}

// With no subscriber installed, opening writes nothing to stdout or stderr.
TEST(DiagnosticEventsWithoutSubscriber, OpenWritesNothing) {
    SimulatedCard sim("tiles 1\n");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    {
        auto device = Device::open(TEST_NODE);
        EXPECT_TRUE(device);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace vek_driver
