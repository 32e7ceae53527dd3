#pragma once

// The four renderings of a walk's result. Each gives the whole text; none touches the card.

#include <string>

#include "vek_triage/card_reading.hpp"
#include "vek_triage/analysis.hpp"

namespace vek_triage {

struct TextOptions {
    bool colour = false;  // the map in colour
    bool tiles = false;   // one line per flagged tile after the classes (--flagged-tiles)
};

// For a person: the summary, the map of the card as it lies (one character per tile, 23 rows of
// 64, with a legend; in colour when asked), the classes of tiles alike, largest first, and with
// --flagged-tiles one line per flagged tile. At most 80 columns wide, but for a long name or message.
[[nodiscard]] std::string render_text(const CardReading& card, const CardAnalysis& analysis,
                                      TextOptions options);

// JSON Lines: one object per tile in logical order, one per class, then one summary object.
[[nodiscard]] std::string render_json_lines(const CardReading& card, const CardAnalysis& analysis);

// Where and how a picture was made, which it carries.
struct Provenance {
    std::string time;     // "2026-12-13 12:00:00 UTC"
    std::string host;     // the host's name
    std::string version;  // vek-triage's version
    std::string options;  // the options of the run, as the command line takes them
};

// The map as an SVG picture: one cell per tile in its physical place, coloured by its most
// serious condition and marked with its glyph, a mark in its corner for the next condition, a
// <title> per cell holding what was read of the tile; the legend in the order of precedence,
// the classes, and the picture's provenance below.
[[nodiscard]] std::string render_svg(const CardReading& card, const CardAnalysis& analysis,
                                     const Provenance& provenance);

// The text format node_exporter's textfile collector reads (and OpenMetrics, ending with
// "# EOF"): card-level gauges always, one series per condition of each flagged tile.
[[nodiscard]] std::string render_open_metrics(const CardReading& card,
                                              const CardAnalysis& analysis);

}  // namespace vek_triage
