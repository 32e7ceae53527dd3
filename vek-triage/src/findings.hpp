#pragma once

// A tile's place and findings in words, as the text report's flagged lines and the SVG map's
// cell titles tell them.

#include <string>
#include <vector>

#include "vek_triage/card_reading.hpp"
#include "vek_triage/conditions.hpp"
#include "vek_triage/program.hpp"

namespace vek_triage {

// "logical 5, physical 130 (row 2, column 2)"
[[nodiscard]] std::string tile_place(const TileReading& tile);

// "unreadable: program counter: device timeout: stopping tile context"
[[nodiscard]] std::string unreadable_phrase(const ReadFailure& failure);

// One phrase per condition the tile has, the failed read last: "supervisor stopped (state 2)",
// "receive error Address", "exchange state dcount=4 exchangeCtl=0x00000a1f", ...
// Counters carry the program's names for them when there is a program.
[[nodiscard]] std::vector<std::string> findings(const CardReading& card, const TileReading& tile,
                                                Conditions conditions,
                                                const Program* program = nullptr);

// Everything read of the tile, one line per register or group: for the SVG map's titles.
[[nodiscard]] std::vector<std::string> tile_values(const CardReading& card,
                                                   const TileReading& tile,
                                                   const Program* program = nullptr);

}  // namespace vek_triage
