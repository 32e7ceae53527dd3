#pragma once

// The judges of the run kinds, which judge_run chooses between.

#include "fault_runner.hpp"
#include "random_card.hpp"
#include "run_judgement.hpp"

namespace exchange_live_state::fault_runs {

// Every kind needs the card after its runs.
Judgement judge_single_run(const GeneratedRun& generated, const FaultRun& run,
                           const vek_sim::Card& card);
Judgement judge_killed_then_rerun(const GeneratedRun& generated, const FaultRun& run,
                                  const vek_sim::Card& card);
Judgement judge_concurrent_runs(const GeneratedRun& generated, const FaultRun& run,
                                const vek_sim::Card& card);

// What is wrong with the card after the last run: a context, run break or M register that is not
// as loaded, an instruction in a running context (except an M register 0 whose restore the card
// itself failed, when a run reports a failure), more accesses than the generator allowed for, or
// a bracket record left behind.
std::vector<std::string> card_problems(const GeneratedRun& generated, const FaultRun& run,
                                       const vek_sim::Card& card, bool a_run_failed);

}  // namespace exchange_live_state::fault_runs
