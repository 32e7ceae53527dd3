#pragma once

// Runs the built exchange_live_state under the vek-sim runner on a card made from scenario text,
// and keeps the card's state file so that a test can see what the run did to the card.

#include <fmt/format.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vek_sim/command_run.hpp"

namespace exchange_live_state::end_to_end {

using vek_sim::testing::example_card;
using vek_sim::testing::expect_card_unchanged;
using vek_sim::testing::IDLE_CARD;
using vek_sim::testing::lines;
using vek_sim::testing::RunOptions;
using vek_sim::testing::TemporaryDirectory;
using ToolRun = vek_sim::testing::CommandRun;

// The physical numbers of the logical tiles that tests give settings, from the card's layout:
// written out rather than computed with the mapping the tool uses, so that a wrong mapping shows.
struct TileNumbers {
    std::uint16_t logical;
    std::uint16_t physical;
};
inline constexpr TileNumbers KNOWN_TILES[] = {
    {0, 0},   {1, 2},    {2, 64},    {3, 66},     {5, 130},
    {6, 192}, {10, 320}, {100, 260}, {700, 1117}, {900, 613},
};

// A scenario line for the tile with this logical number, which must be one of KNOWN_TILES.
inline std::string tile(std::uint16_t logical, std::string_view setting) {
    for (const auto& known : KNOWN_TILES) {
        if (known.logical == logical) {
            return fmt::format("tile {} {}\n", known.physical, setting);
        }
    }
    throw std::invalid_argument(fmt::format("logical tile {} is not in KNOWN_TILES", logical));
}

inline ToolRun run_tool(const std::string& scenario, const std::vector<std::string>& arguments,
                        const RunOptions& options = {}) {
    return vek_sim::testing::run_under_card(VEK_SIM_RUNNER, EXCHANGE_LIVE_STATE, scenario,
                                            arguments, options);
}

}  // namespace exchange_live_state::end_to_end
