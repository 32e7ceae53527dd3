#pragma once

// Judges how one start of the tool ended against what the card it found implies: its exit status,
// the form of standard output and of the error report, the lines printed, and the failure's cause.

#include <optional>
#include <string>
#include <vector>

#include "card_expectations.hpp"
#include "random_card.hpp"

namespace exchange_live_state::fault_runs {

// What a run may do besides printing its report or failing for a fault of the card.
struct ProcessRules {
    std::optional<GeneratedRun::Interrupt> interrupt;  // a signal that may stop it
    bool may_be_refused = false;                       // another run may hold the card
};

struct ProcessJudgement {
    enum class Ending { Success, Failure, Interrupted, Refused, Other };
    Ending ending = Ending::Other;
    // Interrupted after the report of a failure of the card (the signal came with it): the
    // failure's traces on the card (an M register 0 the card would not take back) are excused.
    bool failure_reported = false;
    std::vector<std::string> problems;  // empty when the run was right
};

// `err` is the run's standard error after any notice line that the caller took off and judged.
ProcessJudgement judge_process(const ToolRequest& request, const RunExpectation& expected,
                               const std::string& out, const std::string& err, int status,
                               const ProcessRules& rules);

// The whole report, as standard output shows it.
std::string report_text(const RunExpectation& expected);

// "status 0", "status 1", "interrupted", "refused", "other"
const char* ending_name(ProcessJudgement::Ending ending);

}  // namespace exchange_live_state::fault_runs
