#pragma once

// The card as a run found it, when an earlier run used it first: the scenario loaded afresh and
// the earlier accesses, as the card's log recorded them, made again on its model. The model is
// deterministic, so the replay reads what the log says was read; a replay that reads anything
// else is reported, since expectations built on it would be wrong.

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "vek_sim/card.hpp"

namespace exchange_live_state::fault_runs {

std::expected<vek_sim::Card, std::string> replay_card(
    std::string_view scenario_text, std::span<const vek_sim::AccessRecord> accesses);

}  // namespace exchange_live_state::fault_runs
