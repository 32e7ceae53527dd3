#pragma once

// The four renderings of a walk's result. Each gives the whole text; none touches the card.

#include <string>

#include "vek_triage/analysis.hpp"
#include "vek_triage/card_reading.hpp"
#include "vek_triage/card_result.hpp"
#include "vek_triage/card_summary.hpp"
#include "vek_triage/provenance.hpp"

namespace vek_triage {

// Whether the text map's cells carry the terminal's colour sequences.
enum class MapColour : bool { Plain, Coloured };

struct TextOptions {
    MapColour colour = MapColour::Plain;
    bool tiles = false;  // one line per flagged tile after the classes (--flagged-tiles)
};

// For a person: the summary, the map of the card as it lies (one character per tile, 23 rows of
// 64, with a legend; in colour when asked), the classes of tiles alike, largest first, and with
// --flagged-tiles one line per flagged tile. At most 80 columns wide, but for a long name or
// message.
[[nodiscard]] std::string render_text(const CardReading& card, const CardAnalysis& analysis,
                                      TextOptions options);

// The map as an SVG picture: one cell per tile in its physical place, coloured by its most
// serious condition and marked with its glyph, a mark in its corner for the next condition, a
// <title> per cell holding what was read of the tile; the legend in the order of precedence,
// the classes, and the run's record below: when, where, by which version and with which options
// it was drawn.
[[nodiscard]] std::string render_svg(const RunRecord& run, const CardReading& card,
                                     const CardAnalysis& analysis);

// The outputs of a run of several cards, each card's counters named by `program` when there is
// one. Text: a section per card, in the order read, a blank line between two. JSON Lines: the
// run's object, then for each card its card object, one object per tile in logical order, one
// per class, largest first, and its summary object. A card that could not be read gets a line
// of its own (text) or a card object with its "error" (JSON Lines) when the run read more than
// one card; with one card its failure is the run's report alone, as it always was. OpenMetrics,
// in the text format node_exporter's textfile collector reads (and OpenMetrics, ending with
// "# EOF"): one exposition, each series labelled by its card's device; card-level gauges always
// (the classes and outliers among them), one series per condition of each flagged tile; a card
// that could not be read gives vek_triage_up 0 and the reason.
[[nodiscard]] std::string render_text(const CardResults& cards, TextOptions options,
                                      const Program* program);
[[nodiscard]] std::string render_json_lines(const RunRecord& run, const CardResults& cards,
                                            const Program* program);
[[nodiscard]] std::string render_open_metrics(const CardResults& cards);

// A card's failure in one line: its messages down the chain of causes, joined by ": ".
[[nodiscard]] std::string failure_line(const RunError& failure);

}  // namespace vek_triage
