/*
 * Builds a card from scenario text with its log capacity set to 1 and its interrupt cleared,
 * returning a parse failure as its message.
 */
#include "scratch_card.hpp"

namespace exchange_live_state::fault_runs {

std::expected<vek_sim::Card, std::string> scratch_card(std::string_view scenario_text) {
    auto scenario = vek_sim::parse_scenario(scenario_text);
    if (!scenario) {
        return std::unexpected(scenario.error().message());
    }
    scenario->log_capacity = 1;
    scenario->interrupt = {};
    return vek_sim::Card::create(*scenario);
}

}  // namespace exchange_live_state::fault_runs
