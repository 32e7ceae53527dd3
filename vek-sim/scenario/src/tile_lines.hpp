#pragma once

// `tile T ...` and `tile logical L ...` lines: a tile's own registers and faults, and those of
// its contexts.

#include <optional>

#include "scenario_line.hpp"
#include "vek_sim/scenario.hpp"

namespace vek_sim {

void parse_tile(ScenarioLine& line, Scenario& scenario);

// The first tile line that names a tile at or above the tile count, which may be given after it.
std::optional<ScenarioError> check_tiles_below_count(const Scenario& scenario);

}  // namespace vek_sim
