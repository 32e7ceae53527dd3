// The one-line renderings of log records that the runner prints.

#include <gtest/gtest.h>

#include <cerrno>

#include "vek_sim/report.hpp"

namespace vek_sim {
namespace {

// Starts from a zero-initialised record and copies args into args[] in order, so any argument left
// out renders as 0.
DriverCallRecord call(DriverCall which, std::initializer_list<std::uint64_t> args,
                      std::int64_t result, int error) {
    DriverCallRecord record{};
    record.call = which;
    std::size_t i = 0;
    for (const std::uint64_t arg : args) {
        record.args[i++] = arg;
    }
    record.result = result;
    record.error = error;
    return record;
}

struct CallCase {
    DriverCallRecord record;
    const char* text;
};

class DescribeCall : public ::testing::TestWithParam<CallCase> {};

TEST_P(DescribeCall, ShowsArgumentsAndOutcome) {
    EXPECT_EQ(describe_call(GetParam().record, "/dev/vek0"), GetParam().text);
}

// The first open case's third argument is not shown, and the second case gives only the flags yet
// still prints a mode of 0. A nonzero error adds its errno name and text after the result even
// when the result is not -1, as in the ioctl EIO case.
INSTANTIATE_TEST_SUITE_P(
    Table, DescribeCall,
    ::testing::Values(
        CallCase{call(DriverCall::Open, {0x80002, 0, static_cast<std::uint64_t>(-100)}, 3, 0),
                 "open(\"/dev/vek0\", 0x80002, 0) = 3"},
        CallCase{call(DriverCall::Open, {0x80002}, -1, EACCES),
                 "open(\"/dev/vek0\", 0x80002, 0) = -1 EACCES (Permission denied)"},
        CallCase{call(DriverCall::Ioctl, {3, 0xC008ED0A, 0}, 1, 0),
                 "ioctl(3, 0xc008ed0a, 0x0) = 1"},
        CallCase{call(DriverCall::Ioctl, {3, 0xC008ED0E, 0}, 2, EIO),
                 "ioctl(3, 0xc008ed0e, 0x0) = 2 EIO (Input/output error)"},
        CallCase{call(DriverCall::Mmap, {0, 0x80000, 3, 1, 3, 0}, 0x7f0000000000, 0),
                 "mmap(NULL, 0x80000, 0x3, 0x1, 3, 0x0) = 0x7f0000000000"},
        CallCase{call(DriverCall::Mmap, {0, 0x80000, 3, 1, 3, 0}, -1, ENODEV),
                 "mmap(NULL, 0x80000, 0x3, 0x1, 3, 0x0) = -1 ENODEV (No such device)"},
        CallCase{call(DriverCall::Munmap, {0x7f0000000000, 0x80000}, 0, 0),
                 "munmap(0x7f0000000000, 0x80000) = 0"},
        CallCase{call(DriverCall::Close, {3}, -1, EIO), "close(3) = -1 EIO (Input/output error)"}));

TEST(DescribeAccess, NamesTheTileAndRegister) {
    // The offset is printed as six hex digits and the value as eight, and a read is padded so its
    // offset lines up with a write's; 0x32080 is register 0 of tile 130 (0x30000 + 130 * 0x40).
    EXPECT_EQ(describe_access(AccessRecord{0, 0x32080, 5, 130, 0, 0, 1}),
              "read  0x032080 tile 130 (logical 5) TDI_STATUS = 0x00000005");
    EXPECT_EQ(describe_access(
                  AccessRecord{0, 0x3208C, 0x43008070, 130, 3, ACCESS_WRITE | ACCESS_VIOLATION, 1}),
              "write 0x03208c tile 130 (logical 5) TDI_INSTRUCTION = 0x43008070  VIOLATION: "
              "context running");
    // Register 2 has no name in the rendering, so it is printed by number.
    EXPECT_EQ(describe_access(AccessRecord{0, 0x32088, 1, 130, 2, ACCESS_WRITE, 1}),
              "write 0x032088 tile 130 (logical 5) register 2 = 0x00000001");
    // An offset outside the debug blocks, with NO_TILE, prints no tile or register at all; 0x47000
    // is tile 1472's status (0x30000 + 1472 * 0x40), printed with no logical number.
    EXPECT_EQ(describe_access(AccessRecord{0, 0x100, 7, NO_TILE, 0, 0, 1}),
              "read  0x000100 = 0x00000007");
    // A live tile beyond the q720 card's has no logical number.
    EXPECT_EQ(describe_access(AccessRecord{0, 0x47000, 0, 1472, 0, 0, 1}),
              "read  0x047000 tile 1472 TDI_STATUS = 0x00000000");
}

}  // namespace
}  // namespace vek_sim
