#pragma once

#include <string>
#include <vector>

#include "fault_runner.hpp"
#include "random_card.hpp"

namespace exchange_live_state::fault_runs {

struct Judgement {
    std::vector<std::string> problems;  // empty when every run was right
    std::string outcome;                // what happened, in a few words, for the figures
};

// Judges a generated run of any kind: each start of the tool against what the card it found
// implies, the card as the runs left it, and whether the run could be judged at all.
Judgement judge_run(const GeneratedRun& generated, const FaultRun& run);

}  // namespace exchange_live_state::fault_runs
