#pragma once

#include <expected>

#include "vek_command/card_session.hpp"
#include "vek_command/output_stream.hpp"
#include "vek_triage/arguments.hpp"
#include "vek_triage/outputs.hpp"
#include "vek_triage/program.hpp"
#include "vek_triage/run_error.hpp"

namespace vek_triage {

// Where a watch's passes go: drawn in place on a terminal, or one after another elsewhere.
enum class WatchScreen : bool { Stream, Terminal };

// --watch: a pass over the cards every arguments.watch until a signal ends the run, which it
// gives back (or the failure that ended it first). On a terminal each pass is drawn in place on
// the alternate screen, left at the end whatever ended the watch: the text of every card, what
// changed since the previous pass, and since when each condition's tiles and each flagged
// supervisor stayed the same. Elsewhere each pass is a block of its own (with --json, a run of
// its own; with --output, the file replaced whole by each pass).
[[nodiscard]] RunError run_watch(const Arguments& arguments, vek_command::OutputStream& out,
                                 WatchScreen screen, MapColour colour, const Program* program,
                                 vek_command::TellUser tell);

}  // namespace vek_triage
