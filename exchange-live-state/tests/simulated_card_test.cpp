// What the tool sees of the simulated card's own conveniences: tiles that a scenario names by
// logical number, and the hung example card.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "expected_texts.hpp"
#include "tool_run.hpp"
#include "vek_sim/tile_numbers.hpp"

namespace exchange_live_state::end_to_end {
namespace {

using expected::supervisor_line;
using expected::worker_line;

std::string example(const std::string& name) {
    std::ifstream file(std::string(VEK_SIM_EXAMPLES) + "/" + name);
    std::ostringstream text;
    text << file.rdbuf();
    EXPECT_FALSE(text.str().empty()) << name;
    return text.str();
}

// The sim keeps its own copy of the logical-to-physical mapping: each logical tile's incoming
// dcount is set to its own number by a `tile logical` line, so every line of the tool shows that
// the tool looked where the sim put it, and printed the physical number the sim's copy gives.
TEST(SimulatedCard, TilesNamedByLogicalNumberAreWhereTheToolLooks) {
    std::string scenario = "default supervisor state running\n";
    for (std::uint32_t logical = 1; logical < vek_sim::Q720_TILE_COUNT; ++logical) {
        scenario += fmt::format("tile logical {} exchange {} 0\n", logical, logical);
    }
    const auto run = run_tool(scenario, {});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto printed = lines(run.out);
    ASSERT_EQ(printed.size(), vek_sim::Q720_TILE_COUNT);
    for (std::uint32_t logical = 0; logical < vek_sim::Q720_TILE_COUNT; ++logical) {
        EXPECT_EQ(printed[logical], supervisor_line({.logical = static_cast<std::uint16_t>(logical),
                                                     .physical = static_cast<std::uint16_t>(
                                                         vek_sim::q720_physical_tile(logical)),
                                                     .dcount = logical}));
    }
    expect_card_unchanged(run);
}

// The hang of the example: the default scan ends at the supervisor that never stops.
TEST(SimulatedCard, HungCardEndsTheScanAtTheSupervisorThatNeverStops) {
    const auto run = run_tool(example("hung.card"), {});
    EXPECT_EQ(run.status, 1);
    const auto printed = lines(run.out);
    ASSERT_EQ(printed.size(), 4U);
    EXPECT_EQ(printed[3], supervisor_line({.logical = 3, .physical = 66}));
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
    const std::uint32_t stuck = 0x0002c4a0;
    EXPECT_EQ(lines(run.out),
              (std::vector<std::string>{
                  supervisor_line({.logical = 6, .physical = 192, .pc = 0x00020000}),
                  supervisor_line({.logical = 480, .physical = 660, .pc = stuck}),
                  supervisor_line({.logical = 527, .physical = 791, .pc = stuck}),
                  supervisor_line({.logical = 530, .physical = 661, .pc = stuck}),
                  supervisor_line({.logical = 950,
                                   .physical = 1000,
                                   .ererr = "Address",
                                   .dcount = 2,
                                   .exchange_control = 0x301,
                                   .pc = 0x00020000}),
                  supervisor_line({.logical = 978,
                                   .physical = 1065,
                                   .context = 2,
                                   .ererr = "Address",
                                   .dcount = 2,
                                   .exchange_control = 0x301,
                                   .pc = 0x00021a40}),
              }));
    expect_card_unchanged(run);

    const auto workers = run_tool(example("hung.card"), {"--workers", "--tile", "530"});
    EXPECT_EQ(workers.status, 0) << workers.err;
    EXPECT_EQ(lines(workers.out).at(1), worker_line({.logical = 530,
                                                     .worker = 2,
                                                     .status = 0x80,
                                                     .exception = "InvalidMemoryAddress",
                                                     .pointers = {0x7fff0, 0x10, 0x80000}}));
    expect_card_unchanged(workers);
}

}  // namespace
}  // namespace exchange_live_state::end_to_end
