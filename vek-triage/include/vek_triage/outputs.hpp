#pragma once

// The four renderings of a walk's result. Each gives the whole text; none touches the card.

#include <string>

#include "vek_triage/card_reading.hpp"
#include "vek_triage/card_result.hpp"
#include "vek_triage/card_summary.hpp"
#include "vek_triage/provenance.hpp"

namespace vek_triage {

// For a person: the summary, the map of the card as it lies (one character per tile, 23 rows of
// 64, with a legend; in colour when `colour`), then one line per flagged tile. At most 80
// columns wide.
[[nodiscard]] std::string render_text(const CardReading& card, const CardSummary& summary,
                                      bool colour);

// The map as an SVG picture: one cell per tile in its physical place, coloured by its most
// serious condition, with a legend and a <title> per cell holding what was read of the tile.
[[nodiscard]] std::string render_svg(const CardReading& card, const CardSummary& summary);

// The outputs of a run of several cards. Text: a section per card, in the order read, a blank
// line between two. JSON Lines: the run's object, then for each card its card object, one object
// per tile in logical order and its summary object. A card that could not be read gets a line
// of its own (text) or a card object with its "error" (JSON Lines) when
// the run read more than one card; with one card its failure is the run's report alone, as it
// always was. OpenMetrics, in the text format node_exporter's textfile collector reads (and
// OpenMetrics, ending with "# EOF"): one exposition, each series labelled by its card's device;
// card-level gauges always, one series per condition of each flagged tile; a card that could
// not be read gives vek_triage_up 0 and the reason.
[[nodiscard]] std::string render_text(const CardResults& cards, bool colour);
[[nodiscard]] std::string render_json_lines(const RunRecord& run, const CardResults& cards);
[[nodiscard]] std::string render_open_metrics(const CardResults& cards);

// A card's failure in one line: its messages down the chain of causes, joined by ": ".
[[nodiscard]] std::string failure_line(const RunError& failure);

}  // namespace vek_triage
