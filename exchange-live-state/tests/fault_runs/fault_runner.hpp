#pragma once

// Runs a generated run of any kind: the built tool under the vek-sim runner on the generated
// card, once, killed and run again on the card as left, or twice at once.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "random_card.hpp"
#include "vek_sim/card.hpp"

namespace exchange_live_state::fault_runs {

// How one start of the tool ended.
struct ProcessOutcome {
    std::string out;
    std::string err;
    int status = -1;       // the exit status, or 128 + the signal
    std::int32_t pid = 0;  // 0 when it is not known
};

struct FaultRun {
    std::vector<ProcessOutcome> processes;  // the first run, then the second
    std::optional<vek_sim::Card> card;      // the card after the last run
    // A bracket record of this card that the last run left behind (it is removed afterwards, so
    // that no later card that happens to get the same inode finds it).
    bool bracket_record_left = false;
    // StalledReader: the reader waited for the run's end for longer than it allows after its
    // signal.
    bool reader_gave_up = false;
    // KilledThenRerun with a reload: the card loaded between the two runs, and whether the
    // killed run's record held a bracket open then.
    std::optional<std::string> reloaded_scenario;
    bool record_open_before_rerun = false;
    std::vector<std::string> problems;  // the harness's own: a program that could not run
};

FaultRun run_generated(const GeneratedRun& generated);

}  // namespace exchange_live_state::fault_runs
