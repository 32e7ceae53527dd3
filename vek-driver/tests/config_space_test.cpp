/*
 * Checks how Device validates configuration-window offsets and how its reads and writes reach the
 * simulated card. A rejected offset yields an Invalid error that names the offset in lowercase
 * hex, and it reaches the card not at all. Each accepted read or write is exactly one recorded
 * access at that offset. `SimulatedCard` is built from a text description: `tiles`, `word <offset>
 * <value>` presets and per-tile state. Its `open()` gives a Device on that card.
 */
#include <gtest/gtest.h>

#include "simulated_card.hpp"

namespace vek_driver {
namespace {

using namespace test_support;

TEST(ConfigSpace, RejectsUnalignedAndOutOfWindowOffsetsWithoutAnyAccess) {
    SimulatedCard sim("tiles 1\n");
    const Device device = sim.open();
    // The next test accepts 0 and 0x7FFFC. These cases cover offsets at or past 0x80000, offsets
    // that are not a multiple of four, and the all-ones value.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x80000, "invalid device data: configuration offset 0x80000"},
        {0x7FFFD, "invalid device data: configuration offset 0x7fffd"},
        {0x2, "invalid device data: configuration offset 0x2"},
        {0x6, "invalid device data: configuration offset 0x6"},
        {0xFFFFFFFF, "invalid device data: configuration offset 0xffffffff"},
        {0x80004, "invalid device data: configuration offset 0x80004"},
    };
    for (const auto& [offset, message] : cases) {
        const auto checked = device.check_offset(offset);
        ASSERT_FALSE(checked) << offset;
        EXPECT_EQ(checked.error().message(), message);
        EXPECT_EQ(checked.error().kind(), DriverError::Kind::Invalid);
        const auto read = device.read_config(offset);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message(), message);
        const auto written = device.write_config(offset, 1);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().message(), message);
    }
    // All eighteen rejected calls, three per offset, failed before any access reached the card.
    EXPECT_TRUE(sim.accesses().empty());
}

TEST(ConfigSpace, EachCallIsExactlyOneAccessAtTheOffset) {
    SimulatedCard sim("tiles 1\nword 0x7fffc 0xcafe\nword 0x0 0x11\n");
    const Device device = sim.open();
    EXPECT_TRUE(device.check_offset(0));
    EXPECT_TRUE(device.check_offset(0x7FFFC));
    EXPECT_TRUE(sim.accesses().empty()) << "the check reads nothing";

    EXPECT_EQ(device.read_config(0x7FFFC), 0xCAFEU);
    EXPECT_EQ(device.read_config(0x0), 0x11U);
    EXPECT_TRUE(device.write_config(0x100, 0xABCD1234));
    EXPECT_EQ(device.read_config(0x100), 0xABCD1234U);
    EXPECT_EQ(device.read_config(0x100), 0xABCD1234U);
    const auto records = sim.records();
    ASSERT_EQ(records.size(), 5U);
    // Five calls made five accesses. The write is followed by reads of the same offset, and each
    // read is still its own access.
    const std::uint32_t offsets[] = {0x7FFFC, 0x0, 0x100, 0x100, 0x100};
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].offset, offsets[i]) << i;
    }
    // The third record is the write and the fourth is a read. So write_config does not read the
    // word back, and read_config is not served from the written value.
    EXPECT_NE(records[2].flags & vek_sim::ACCESS_WRITE, 0) << "the write is not read back";
    EXPECT_EQ(records[3].flags & vek_sim::ACCESS_WRITE, 0);
}

TEST(ConfigSpace, RepeatedReadsEachSeeTheCardsCurrentValue) {
    // The instruction status changes from busy to done between two reads of the same offset.
    SimulatedCard sim("tiles 1\ntile 0 busy 1\n");
    const Device device = sim.open();
    // Control, context and instruction word are written in that order to start an instruction on
    // tile 0.
    ASSERT_TRUE(device.write_tile_debug(0, TDI_INSTRUCTION_CONTROL, 6));
    ASSERT_TRUE(device.write_tile_debug(0, TDI_INSTRUCTION_CONTEXT, 0));
    ASSERT_TRUE(device.write_tile_debug(0, TDI_INSTRUCTION, 0x43008070));
    const std::uint32_t status = tile_debug_offset(0, TDI_INSTRUCTION_STATUS);
    EXPECT_EQ(device.read_config(status), 0x8U);
    EXPECT_EQ(device.read_config(status), 0x0U);
}

}  // namespace
}  // namespace vek_driver
