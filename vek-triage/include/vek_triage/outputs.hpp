#pragma once

// The four renderings of a walk's result. Each gives the whole text; none touches the card.

#include <string>

#include "vek_triage/card_reading.hpp"
#include "vek_triage/analysis.hpp"
#include "vek_triage/provenance.hpp"

namespace vek_triage {

struct TextOptions {
    bool colour = false;  // the map in colour
    bool tiles = false;   // one line per flagged tile after the classes (--flagged-tiles)
};

// For a person: the summary, the map of the card as it lies (one character per tile, 23 rows of
// 64, with a legend; in colour when asked), the classes of tiles alike, largest first, and with
// --flagged-tiles one line per flagged tile. At most 80 columns wide, but for a long name or
// message.
[[nodiscard]] std::string render_text(const CardReading& card, const CardAnalysis& analysis,
                                      TextOptions options);

// JSON Lines: the run's object, the card's object, one object per tile in logical order, one per
// class, largest first, then one summary object.
[[nodiscard]] std::string render_json_lines(const RunRecord& run, const CardReading& card,
                                            const CardAnalysis& analysis);

// The map as an SVG picture: one cell per tile in its physical place, coloured by its most
// serious condition and marked with its glyph, a mark in its corner for the next condition, a
// <title> per cell holding what was read of the tile; the legend in the order of precedence,
// the classes, and the run's record below: when, where, by which version and with which options
// it was drawn.
[[nodiscard]] std::string render_svg(const RunRecord& run, const CardReading& card,
                                     const CardAnalysis& analysis);

// The text format node_exporter's textfile collector reads (and OpenMetrics, ending with
// "# EOF"): card-level gauges always, one series per condition of each flagged tile.
[[nodiscard]] std::string render_open_metrics(const CardReading& card,
                                              const CardAnalysis& analysis);

}  // namespace vek_triage
