// The q720 card's logical and physical tile numbers, as the simulated card maps them.

#include <gtest/gtest.h>

#include <set>

#include "vek_sim/tile_numbers.hpp"

namespace vek_sim {
namespace {

// Pairs share a row, blocks of 23 pairs alternate direction, blocks 2k and 2k+1 share column
// group k: these tiles sit on each of those turns.
TEST(TileNumbers, MapsTheTurningPointsOfTheLayout) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 0},      {1, 2},     {2, 64},      {3, 66},      {5, 130},   {44, 1408}, {45, 1410},
        {46, 1409},  {47, 1411}, {90, 1},      {91, 3},      {92, 4},    {93, 6},    {136, 1412},
        {138, 1413}, {184, 8},   {1426, 1469}, {1427, 1471}, {1470, 61}, {1471, 63},
    };
    for (const auto& [logical, physical] : cases) {
        EXPECT_EQ(q720_physical_tile(logical), physical) << "logical " << logical;
        EXPECT_EQ(q720_logical_tile(physical), logical) << "physical " << physical;
    }
}

TEST(TileNumbers, EveryTileOfTheCardHasExactlyOneLogicalNumber) {
    std::set<std::uint32_t> physical;
    for (std::uint32_t logical = 0; logical < Q720_TILE_COUNT; ++logical) {
        const std::uint32_t tile = q720_physical_tile(logical);
        ASSERT_LT(tile, Q720_TILE_COUNT) << "logical " << logical;
        EXPECT_EQ(q720_logical_tile(tile), logical) << "logical " << logical;
        physical.insert(tile);
    }
    EXPECT_EQ(physical.size(), Q720_TILE_COUNT);
    EXPECT_EQ(q720_logical_tile(Q720_TILE_COUNT), std::nullopt);
    EXPECT_EQ(q720_logical_tile(5119), std::nullopt);
}

TEST(TileNumbers, LabelsGiveBothNumbersWhereThereAreTwo) {
    EXPECT_EQ(tile_label(130), "tile 130 (logical 5)");
    EXPECT_EQ(tile_label(0), "tile 0 (logical 0)");
    EXPECT_EQ(tile_label(1471), "tile 1471 (logical 1427)");
    EXPECT_EQ(tile_label(1472), "tile 1472");
}

}  // namespace
}  // namespace vek_sim
