#pragma once

// The built exchange_live_state started directly on a card's state file, with the simulated
// card's stand-in preloaded as the vek-sim runner preloads it, for what a run under the runner
// cannot show: the signal that ended the tool, a tool stopped by a stop request, and a second
// run on the card as a first one left it.

#include <string>
#include <vector>

#include "tool_run.hpp"
#include "vek_sim/command_process.hpp"

namespace exchange_live_state::end_to_end {

using vek_sim::testing::Ending;
using vek_sim::testing::exited_with;
using vek_sim::testing::expect_as_loaded;
using vek_sim::testing::KeptCard;
using vek_sim::testing::killed_by;
using vek_sim::testing::StartOptions;

inline const vek_sim::testing::Programs TOOL_PROGRAMS = {EXCHANGE_LIVE_STATE, VEK_SIM_PRELOAD};

// The tool started on a kept card; its standard error (and output) go to files.
class ToolProcess : public vek_sim::testing::CommandProcess {
  public:
    ToolProcess(const KeptCard& card, const std::vector<std::string>& arguments,
                StartOptions options = {})
        : CommandProcess(TOOL_PROGRAMS, card, arguments, options) {}
};

inline Ending run_to_end(const KeptCard& card, const std::vector<std::string>& arguments) {
    return vek_sim::testing::run_to_end(TOOL_PROGRAMS, card, arguments);
}

}  // namespace exchange_live_state::end_to_end
