// What the tool sees of the simulated card's own conveniences: tiles that a scenario names by
// logical number, and the hung example card.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "tool_run.hpp"
#include "vek_exchange/q720.hpp"

namespace live_state {
namespace {

using testing::expect_card_unchanged;
using testing::lines;
using testing::run_tool;

std::string example(const std::string& name) {
    std::ifstream file(std::string(VEK_SIM_EXAMPLES) + "/" + name);
    std::ostringstream text;
    text << file.rdbuf();
    EXPECT_FALSE(text.str().empty()) << name;
    return text.str();
}

// The sim keeps its own copy of the logical-to-physical mapping: each logical tile's incoming
// dcount is set to its own number by a `tile logical` line, so the tool's line for every tile
// shows the two copies agree.
TEST(SimulatedCard, TilesNamedByLogicalNumberAreWhereTheToolLooks) {
    std::string scenario = "default supervisor state running\n";
    for (std::uint16_t logical = 1; logical < vek_exchange::Q720_TILE_COUNT; ++logical) {
        scenario += fmt::format("tile logical {} exchange {} 0\n", logical, logical);
    }
    const auto run = run_tool(scenario, {});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto printed = lines(run.out);
    ASSERT_EQ(printed.size(), vek_exchange::Q720_TILE_COUNT);
    for (std::uint16_t logical = 0; logical < vek_exchange::Q720_TILE_COUNT; ++logical) {
        EXPECT_EQ(printed[logical],
                  fmt::format("logical={} physical={} context=1 ererr=None dcount={} "
                              "exchangeCtl=0x00000000 incomingMuxPair=0 incomingFormat=0",
                              logical, vek_exchange::q720_logical_to_physical(logical), logical));
    }
    expect_card_unchanged(run);
}

// The hang of the example: the default scan ends at the supervisor that never stops.
TEST(SimulatedCard, HungCardEndsTheScanAtTheSupervisorThatNeverStops) {
    const auto run = run_tool(example("hung.card"), {});
    EXPECT_EQ(run.status, 1);
    const auto printed = lines(run.out);
    ASSERT_EQ(printed.size(), 4U);
    EXPECT_EQ(printed[3],
              "logical=3 physical=66 context=1 ererr=None dcount=0 exchangeCtl=0x00000000 "
              "incomingMuxPair=0 incomingFormat=0");
    EXPECT_EQ(run.err,
              "Error: read tile 5 INCOMING_MUXPAIR\n\nCaused by:\n"
              "    device timeout: stopping tile context\n");
    expect_card_unchanged(run);
}

// The troubled tiles lie where the card's comments say, by logical number.
TEST(SimulatedCard, HungCardShowsItsTroubleAtTheLogicalTilesItsCommentsName) {
    const auto run = run_tool(example("hung.card"),
                              {"--program-counter", "--tile", "6", "--tile", "480", "--tile", "527",
                               "--tile", "530", "--tile", "950", "--tile", "978"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string fine =
        "context=1 ererr=None dcount=0 exchangeCtl=0x00000000 incomingMuxPair=0 incomingFormat=0";
    EXPECT_EQ(run.out,
              "logical=6 physical=192 " + fine + " pc=0x00020000\n" + "logical=480 physical=660 " +
                  fine + " pc=0x0002c4a0\n" + "logical=527 physical=791 " + fine +
                  " pc=0x0002c4a0\n" + "logical=530 physical=661 " + fine + " pc=0x0002c4a0\n" +
                  "logical=950 physical=1000 context=1 ererr=Address dcount=2 "
                  "exchangeCtl=0x00000301 incomingMuxPair=0 incomingFormat=0 pc=0x00020000\n"
                  "logical=978 physical=1065 context=2 ererr=Address dcount=2 "
                  "exchangeCtl=0x00000301 incomingMuxPair=0 incomingFormat=0 pc=0x00021a40\n");
    expect_card_unchanged(run);

    const auto workers = run_tool(example("hung.card"), {"--workers", "--tile", "530"});
    EXPECT_EQ(workers.status, 0) << workers.err;
    EXPECT_EQ(lines(workers.out).at(1),
              "logical=530 worker=2 status=0x00000080 exception=InvalidMemoryAddress "
              "pointers=[524272, 16, 524288]");
    expect_card_unchanged(workers);
}

}  // namespace
}  // namespace live_state
