#pragma once

// The reading of a card for one run, or for one pass of a watch: the session opened (its lock
// taken, a killed run's bracket repaired, its notices told), the walk, the session released.

#include "vek_command/card_session.hpp"
#include "vek_triage/arguments.hpp"
#include "vek_triage/walk.hpp"

namespace vek_triage {

[[nodiscard]] WalkResult read_card(const Arguments& arguments, vek_command::TellUser tell);

}  // namespace vek_triage
