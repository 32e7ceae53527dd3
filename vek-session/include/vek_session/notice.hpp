#pragma once

// What opening a session tells the user besides errors: one line each, which the command writes
// to standard error.

#include <string>

#include "vek_driver/bracket_recovery.hpp"
#include "vek_session/record_file.hpp"

namespace vek_session {

struct Notice {
    enum class Kind {
        BracketClosed,     // a killed run's bracket was closed
        BracketDiscarded,  // a killed run's record did not match the card and was dropped
        RecordNotKept,     // the record lives in process memory: no repair after a kill
    };
    Kind kind;
    std::string text;  // one line, without its newline
};

[[nodiscard]] Notice recovery_notice(const vek_driver::BracketRecovery& recovery);
[[nodiscard]] Notice record_not_kept_notice(const std::string& path, const RecordProblem& problem);

}  // namespace vek_session
