#pragma once

#include <expected>

#include "vek_command/card_session.hpp"
#include "vek_command/output_stream.hpp"
#include "vek_triage/arguments.hpp"
#include "vek_triage/run_error.hpp"

namespace vek_triage {

// Whether the walk flagged a tile.
enum class Verdict { NothingFlagged, Flagged };

// Opens a session on the card named by `arguments` (the device, its lock and its bracket
// record), tells its notices, walks the card, releases it, and then writes what was asked for:
// the SVG map into its file, and the text, JSON Lines or OpenMetrics on `out` (the map in
// colour when `colour`).
[[nodiscard]] std::expected<Verdict, RunError> run(const Arguments& arguments,
                                                   vek_command::OutputStream& out, bool colour,
                                                   vek_command::TellUser tell);

// Colour only for a terminal, and not when NO_COLOR is set to a non-empty value.
[[nodiscard]] bool colour_wanted(int fd);

}  // namespace vek_triage
