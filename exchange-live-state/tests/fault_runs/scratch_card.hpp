#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "vek_sim/card.hpp"

namespace exchange_live_state::fault_runs {

// The card of a scenario loaded into a temporary file for the tests' own use: it keeps no log and
// sends no interrupt, so driving its model stays inside this process and costs no log space.
std::expected<vek_sim::Card, std::string> scratch_card(std::string_view scenario_text);

}  // namespace exchange_live_state::fault_runs
