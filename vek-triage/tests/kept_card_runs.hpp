#pragma once

// vek-triage started directly on kept cards (the preload library in place of the runner), for
// the tests that signal, kill or race it and then look at the card.

#include "triage_run.hpp"
#include "vek_sim/command_process.hpp"

namespace vek_triage::end_to_end {

using vek_sim::testing::CommandProcess;
using vek_sim::testing::Ending;
using vek_sim::testing::exited_with;
using vek_sim::testing::expect_as_loaded;
using vek_sim::testing::KeptCard;
using vek_sim::testing::killed_by;

inline const vek_sim::testing::Programs TRIAGE = {VEK_TRIAGE, VEK_SIM_PRELOAD};

// The default walk's direct reads of one card: three registers of each of its 1472 tiles.
inline constexpr int DIRECT_READS = 3 * 1472;

}  // namespace vek_triage::end_to_end
