#pragma once

// The four renderings of a walk's result. Each gives the whole text; none touches the card.

#include <string>

#include "vek_triage/card_reading.hpp"
#include "vek_triage/card_summary.hpp"
#include "vek_triage/provenance.hpp"

namespace vek_triage {

// For a person: the summary, the map of the card as it lies (one character per tile, 23 rows of
// 64, with a legend; in colour when `colour`), then one line per flagged tile. At most 80
// columns wide.
[[nodiscard]] std::string render_text(const CardReading& card, const CardSummary& summary,
                                      bool colour);

// JSON Lines: the run's object, the card's object, one object per tile in logical order, then
// one summary object.
[[nodiscard]] std::string render_json_lines(const RunRecord& run, const CardReading& card,
                                            const CardSummary& summary);

// The map as an SVG picture: one cell per tile in its physical place, coloured by its most
// serious condition, with a legend and a <title> per cell holding what was read of the tile.
[[nodiscard]] std::string render_svg(const CardReading& card, const CardSummary& summary);

// The text format node_exporter's textfile collector reads (and OpenMetrics, ending with
// "# EOF"): card-level gauges always, one series per condition of each flagged tile.
[[nodiscard]] std::string render_open_metrics(const CardReading& card, const CardSummary& summary);

}  // namespace vek_triage
