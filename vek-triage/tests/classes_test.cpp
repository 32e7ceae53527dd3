// Classes of tiles alike, their regions on the physical grid, and which of them are outliers, on
// card readings made by hand.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "class_words.hpp"
#include "vek_triage/classes.hpp"
#include "vek_triage/outliers.hpp"
#include "vek_triage/regions.hpp"

namespace vek_triage {
namespace {

// A card of `count` running tiles whose physical number is their logical one, nothing of note.
CardReading running_card(std::size_t count) {
    CardReading card;
    card.device = "/dev/vek0";
    card.tiles.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        card.tiles[i].logical = static_cast<std::uint16_t>(i);
        card.tiles[i].physical = static_cast<std::uint16_t>(i);
        card.tiles[i].status = vek_driver::TileStatus{{1, 1, 1, 1, 1, 1, 1},
                                                      vek_driver::TileExchangeReceiveError::None};
        card.tiles[i].exchange = vek_driver::ExchangeState{0, 0};
    }
    return card;
}

struct RegionCase {
    const char* name;
    std::vector<std::uint16_t> physical;  // the tiles of group 1; every other tile is group 0
    std::vector<Region> regions;          // group 1's
};

TEST(Regions, AGroupsConnectedBlocksOnTheGrid) {
    const RegionCase cases[] = {
        {"one tile", {130}, {{2, 2, 2, 2, 1}}},
        {"a full block", {660, 661, 724, 725}, {{10, 11, 20, 21, 4}}},
        {"a block with a hole", {660, 661, 662, 724, 726, 788, 789, 790},
         {{10, 12, 20, 22, 8}}},
        {"split in two blocks", {660, 661, 1000, 1064}, {{10, 10, 20, 21, 2}, {15, 16, 40, 40, 2}}},
        {"corners touching only diagonally are two", {660, 725}, {{10, 10, 20, 20, 1},
                                                                  {11, 11, 21, 21, 1}}},
        {"the end of a row does not touch the start of the next", {63, 64},
         {{0, 0, 63, 63, 1}, {1, 1, 0, 0, 1}}},
        {"an L around the corner of the card", {0, 1, 64, 128}, {{0, 2, 0, 1, 4}}},
        {"the last row", {1408, 1471}, {{22, 22, 0, 0, 1}, {22, 22, 63, 63, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CardReading card = running_card(1472);
        std::vector<std::size_t> group(card.tiles.size(), 0);
        for (const auto physical : c.physical) {
            group[physical] = 1;
        }
        const auto regions = regions_of_groups(card, group, 2);
        EXPECT_EQ(regions[1], c.regions);
        // Every other tile lies in group 0's regions (a hole in a block is a region of its own).
        std::size_t others = 0;
        for (const Region& region : regions[0]) {
            others += region.tiles;
        }
        EXPECT_EQ(others, 1472 - c.physical.size());
    }
}

TEST(Classes, TilesOfEqualConditionShareAClassLargestFirst) {
    CardReading card = running_card(1472);
    card.progress = ProgressSampling{2, std::chrono::milliseconds(0)};
    card.samples.resize(card.tiles.size() * 2);
    for (std::size_t i = 0; i < card.tiles.size(); ++i) {
        // Moving supervisors, each at a counter of its own: one class all the same.
        card.samples[2 * i] = static_cast<std::uint32_t>(0x1000 + 8 * i);
        card.samples[2 * i + 1] = static_cast<std::uint32_t>(0x1004 + 8 * i);
        card.tiles[i].samples_taken = 2;
    }
    const auto stand = [&](std::size_t tile, std::uint32_t pc) {
        card.samples[2 * tile] = card.samples[2 * tile + 1] = pc;
    };
    // Two stand at one counter, one at another; one of the first two has a worker's exception.
    stand(10, 0x2c4a0);
    stand(11, 0x2c4a0);
    stand(12, 0x2c4a0);
    stand(20, 0x21a40);
    card.tiles[12].worker_status[1] = 0x80;
    card.workers_read = true;
    // Two receive errors of one kind, one of another.
    for (const std::size_t tile : {30, 31}) {
        card.tiles[tile].status->receive_error = vek_driver::TileExchangeReceiveError::Address;
    }
    card.tiles[40].status->receive_error = vek_driver::TileExchangeReceiveError::Workers;

    auto classes = classes_of(card);
    std::vector<std::vector<std::size_t>> tiles;
    for (const auto& tile_class : classes) {
        tiles.push_back(tile_class.tiles);
    }
    std::vector<std::size_t> moving;
    for (std::size_t i = 0; i < card.tiles.size(); ++i) {
        if (i != 10 && i != 11 && i != 12 && i != 20 && i != 30 && i != 31 && i != 40) {
            moving.push_back(i);
        }
    }
    EXPECT_EQ(tiles, (std::vector<std::vector<std::size_t>>{
                         moving, {10, 11}, {30, 31}, {12}, {20}, {40}}));
    EXPECT_EQ(classes[1].key.stuck_at, 0x2c4a0U);
    EXPECT_EQ(classes[3].key.stuck_at, 0x2c4a0U);
    EXPECT_TRUE(classes[3].key.worker_exceptions.test(vek_driver::TileException::InvalidMemoryAddress));
    EXPECT_FALSE(classes[0].outlier);
    for (std::size_t i = 1; i < classes.size(); ++i) {
        EXPECT_TRUE(classes[i].outlier) << i;
    }
    // The command that looks further at each class's first tile.
    EXPECT_EQ(inspect_command(card, classes[1]), "exchange_live_state --program-counter --tile 10");
    EXPECT_EQ(inspect_command(card, classes[3]), "exchange_live_state --workers --tile 12");
    EXPECT_EQ(inspect_command(card, classes[2]), "exchange_live_state --tile 30");
    card.device = "/dev/vek 1";
    EXPECT_EQ(inspect_command(card, classes[2]),
              "exchange_live_state --device '/dev/vek 1' --tile 30");
}

TEST(Classes, LogicalRangesJoinConsecutiveTiles) {
    const CardReading card = running_card(1472);
    TileClass tile_class;
    tile_class.tiles = {5, 480, 481, 482, 483, 484, 485, 526, 527, 528, 529, 531, 1471};
    EXPECT_EQ(range_words(card, tile_class),
              (std::vector<std::string>{"5", "480\u2013485", "526\u2013529", "531", "1471"}));
}

struct OutlierCase {
    std::vector<std::size_t> sizes;  // largest first
    std::vector<bool> outliers;
};

TEST(Outliers, FewTilesBesideAFarLargerClass) {
    const OutlierCase cases[] = {
        {{1451, 11, 6, 2, 1, 1}, {false, true, true, true, true, true}},
        {{100, 10, 11}, {false, true, false}},
        {{1472}, {false}},
        {{736, 736}, {false, false}},
        {{9, 1}, {false, false}},  // nine is not ten times one
    };
    for (const auto& c : cases) {
        std::vector<TileClass> classes(c.sizes.size());
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            classes[i].tiles.resize(c.sizes[i]);
        }
        mark_outliers(classes);
        std::vector<bool> found;
        for (const auto& tile_class : classes) {
            found.push_back(tile_class.outlier);
        }
        EXPECT_EQ(found, c.outliers) << c.sizes.front();
    }
}

}  // namespace
}  // namespace vek_triage
