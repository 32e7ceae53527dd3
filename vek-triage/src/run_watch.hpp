#pragma once

#include <expected>

#include "vek_command/card_session.hpp"
#include "vek_command/output_stream.hpp"
#include "vek_triage/arguments.hpp"
#include "vek_triage/run.hpp"
#include "vek_triage/run_error.hpp"

namespace vek_triage {

// --watch: a pass every arguments.watch until a signal ends the run. On a terminal each pass is
// drawn in place on the alternate screen (left at the end), with what changed since the previous
// pass and since when each class and flagged supervisor stayed the same; elsewhere each pass is
// a block of its own (with --json, a run of its own).
[[nodiscard]] std::expected<Verdict, RunError> run_watch(const Arguments& arguments,
                                                         vek_command::OutputStream& out,
                                                         bool terminal, bool colour,
                                                         vek_command::TellUser tell);

}  // namespace vek_triage
