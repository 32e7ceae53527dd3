#pragma once

#include <expected>

#include "vek_command/card_session.hpp"
#include "vek_command/output_stream.hpp"
#include "vek_triage/arguments.hpp"
#include "vek_triage/card_result.hpp"
#include "vek_triage/outputs.hpp"
#include "vek_triage/run_error.hpp"
#include "vek_triage/snapshot.hpp"

namespace vek_triage {

// How a run ended, most serious first: its exit status.
enum class Verdict {
    CardFailed,      // a card could not be read, or only in part (the others were reported)
    CardBusy,        // another run held a card, and no card failed otherwise
    Flagged,         // every card was read, and a tile was flagged
    NothingFlagged,  // every card was read, and nothing was flagged
};

[[nodiscard]] Verdict verdict_of(const CardResults& cards);

// Reads the cards that `arguments` names (or every card node of the host with --all), one after
// another, each in a session of its own (the device, its lock and its bracket record); tells each
// session's notices; then writes what was asked for: the SVG map into its file, and the text,
// JSON Lines or OpenMetrics on `out` or into the --output file (the map as `colour` says).
// A card that cannot be read does not stop the others: its failure is in its result, for the
// outputs and the report. With --progress the cards' sessions stay open together, so that their
// samples interleave: the run takes one card's sampling span, not one per card.
[[nodiscard]] std::expected<CardResults, RunError> run(const Arguments& arguments,
                                                       vek_command::OutputStream& out,
                                                       MapColour colour,
                                                       vek_command::TellUser tell);

// A snapshot's cards as a run's results, for the outputs: a card it could not read carries its
// recorded failure.
[[nodiscard]] CardResults results_of(std::vector<SnapshotCard> cards);

// Colour only for a terminal, and not when NO_COLOR is set to a non-empty value.
[[nodiscard]] MapColour colour_wanted(int fd);

}  // namespace vek_triage
