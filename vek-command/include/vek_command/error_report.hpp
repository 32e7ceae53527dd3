#pragma once

#include <string>
#include <string_view>

#include "vek_error/error.hpp"

namespace vek_command {

// The report of a failed run, for standard error: "Error: " and the top message, then, when
// there is a cause, "Caused by:" and every cause down to the innermost, one per line (numbered
// from 0 when there are two or more). Ends with a newline.
[[nodiscard]] std::string render_error_report(const vek_error::Error& error);

// Writes the report to standard error, whole or as far as the descriptor takes it.
void write_error_report(const vek_error::Error& error);

// Writes one line that the run has to tell besides its report (a notice of the run's session),
// given without its newline, to standard error.
void tell_user(std::string_view line);

}  // namespace vek_command
