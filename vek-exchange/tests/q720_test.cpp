/*
 * Tests q720_logical_to_physical on chosen turning points, checks that tiles 0..1471 map onto
 * exactly the physical numbers 0..1471, and checks that inputs beyond the card stay within a
 * 16-bit result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "vek_exchange/q720.hpp"

namespace {

using vek_exchange::q720_logical_to_physical;

struct MappingCase {
    std::uint16_t logical;
    std::uint16_t physical;
};

// Pairs share a row, blocks of 23 pairs alternate direction, blocks 2k and 2k+1 share column
// group k: the rows below sit on each of these turns.
TEST(Q720LogicalToPhysical, MapsTheTurningPointsOfTheLayout) {
    // For example, logical 46 is pair 23 in block 1, which is odd, so row 22 - 0 = 22 and column
    // 1, giving 22 * 64 + 1 = 1409; logical 92 starts block 2, column 4, giving 4.
    const MappingCase cases[] = {
        {0, 0},     {1, 2},       {2, 64},      {3, 66},    {44, 1408}, {45, 1410},  {46, 1409},
        {47, 1411}, {90, 1},      {91, 3},      {92, 4},    {93, 6},    {136, 1412}, {138, 1413},
        {184, 8},   {1426, 1469}, {1427, 1471}, {1470, 61}, {1471, 63},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(q720_logical_to_physical(c.logical), c.physical) << "logical " << c.logical;
    }
}

TEST(Q720LogicalToPhysical, IsAPermutationOfTheCardsTiles) {
    std::vector<std::uint16_t> physical;
    for (std::uint16_t logical = 0; logical < vek_exchange::Q720_TILE_COUNT; ++logical) {
        physical.push_back(q720_logical_to_physical(logical));
    }
    std::sort(physical.begin(), physical.end());
    for (std::size_t i = 0; i < physical.size(); ++i) {
        // A sorted list in which every value equals its index has no duplicates and no gaps, which
        // is what makes the mapping a permutation.
        ASSERT_EQ(physical[i], i) << "physical numbers are not exactly 0..1471";
    }
    EXPECT_EQ(physical.size(), 1472u);
}

TEST(Q720LogicalToPhysical, NumbersBeyondTheCardStillMapWithoutOverflow) {
    // 1472 is pair 736, block 32, row 0, column 16 * 4 = 64, giving 64, the same physical number
    // as logical 2.
    EXPECT_EQ(q720_logical_to_physical(1472), 64);
    // pair 32767, lane 1, block 1424 (even), row 15, column 2848.
    EXPECT_EQ(q720_logical_to_physical(65535), 3810);

    std::uint16_t largest = 0;
    // The counter is 32-bit because a 16-bit counter would wrap after 65535 and the loop would
    // never end.
    for (std::uint32_t logical = 0; logical <= std::numeric_limits<std::uint16_t>::max();
         ++logical) {
        largest = std::max(largest, q720_logical_to_physical(static_cast<std::uint16_t>(logical)));
    }
    EXPECT_EQ(largest, 4255);
}

}  // namespace
