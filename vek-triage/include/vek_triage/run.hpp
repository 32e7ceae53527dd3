#pragma once

#include <expected>

#include "vek_command/output_stream.hpp"
#include "vek_triage/arguments.hpp"
#include "vek_triage/run_error.hpp"

namespace vek_triage {

// Whether the walk flagged a tile.
enum class Verdict { NothingFlagged, Flagged };

// Opens the card named by `arguments`, walks it, releases it, and then writes what was asked
// for: the SVG map into its file, and the text, JSON Lines or OpenMetrics on `out` (the map in
// colour when `colour`).
[[nodiscard]] std::expected<Verdict, RunError> run(const Arguments& arguments,
                                                   vek_command::OutputStream& out, bool colour);

// Colour only for a terminal, and not when NO_COLOR is set to a non-empty value.
[[nodiscard]] bool colour_wanted(int fd);

}  // namespace vek_triage
