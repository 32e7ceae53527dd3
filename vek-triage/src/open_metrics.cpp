#include <fmt/format.h>

#include <iterator>
#include <string_view>

#include "escapes.hpp"
#include "vek_triage/conditions.hpp"
#include "vek_triage/outputs.hpp"

namespace vek_triage {

namespace {

// Every metric is a gauge: each run states the card as it is now.
void family(std::string& text, std::string_view name, std::string_view help) {
    fmt::format_to(std::back_inserter(text), "# HELP {} {}\n# TYPE {} gauge\n", name, help, name);
}

void sample(std::string& text, std::string_view name, std::string_view labels, std::size_t value) {
    fmt::format_to(std::back_inserter(text), "{}{{{}}} {}\n", name, labels, value);
}

template <std::size_t N, class NameOf>
void by_name(std::string& text, std::string_view name, std::string_view device,
             std::string_view label, const std::array<std::size_t, N>& counts, NameOf name_of) {
    for (std::size_t code = 1; code < N; ++code) {
        sample(text, name, fmt::format("{},{}={}", device, label, label_value(name_of(code))),
               counts[code]);
    }
}

}  // namespace

std::string render_open_metrics(const CardReading& card, const CardAnalysis& analysis) {
    const CardSummary& summary = analysis.summary;
    std::string text;
    const std::string device = "device=" + label_value(card.device);

    family(text, "vek_triage_tiles", "Tiles of the card that the walk visited.");
    sample(text, "vek_triage_tiles", device, summary.tiles);
    family(text, "vek_triage_flagged_tiles", "Tiles with at least one condition worth a look.");
    sample(text, "vek_triage_flagged_tiles", device, summary.flagged);
    family(text, "vek_triage_unreadable_tiles", "Tiles for which a read failed.");
    sample(text, "vek_triage_unreadable_tiles", device, summary.unreadable);

    family(text, "vek_triage_supervisors", "Supervisors by run state.");
    const std::pair<std::string_view, std::size_t> states[] = {
        {"running", summary.running}, {"stopped", summary.stopped}, {"inactive", summary.inactive}};
    for (const auto& [state, count] : states) {
        sample(text, "vek_triage_supervisors", fmt::format("{},state=\"{}\"", device, state),
               count);
    }
    family(text, "vek_triage_receive_error_tiles", "Tiles by exchange receive error.");
    by_name(text, "vek_triage_receive_error_tiles", device, "error", summary.receive_errors,
            receive_error_name);
    family(text, "vek_triage_exchange_state_tiles", "Tiles with a non-zero exchange state word.");
    sample(text, "vek_triage_exchange_state_tiles", device, summary.exchange_state);

    // What was not read is not reported, rather than reported as zero.
    if (card.progress) {
        family(text, "vek_triage_not_progressing_supervisors",
               "Running supervisors whose program counter did not change between samples.");
        sample(text, "vek_triage_not_progressing_supervisors", device, summary.not_progressing);
    }
    if (card.workers_read) {
        family(text, "vek_triage_worker_exceptions", "Worker contexts by exception.");
        by_name(text, "vek_triage_worker_exceptions", device, "exception",
                summary.worker_exceptions, exception_name);
    }

    family(text, "vek_triage_classes", "Classes of tiles alike: equal condition and counter.");
    sample(text, "vek_triage_classes", device, analysis.classes.size());
    family(text, "vek_triage_outlier_classes",
           "Classes of few tiles beside a far larger class of tiles that behave otherwise.");
    sample(text, "vek_triage_outlier_classes", device, analysis.outliers());

    // Per tile, only the flagged ones: a healthy card adds no series.
    if (summary.flagged != 0) {
        family(text, "vek_triage_tile_condition",
               "A condition of a flagged tile; tile is the logical number.");
        for (const TileReading& tile : card.tiles) {
            const Conditions conditions = conditions_of(card, tile);
            for (const Condition condition : ALL_CONDITIONS) {
                if (conditions.has(condition)) {
                    sample(text, "vek_triage_tile_condition",
                           fmt::format("{},tile=\"{}\",physical=\"{}\",condition=\"{}\"", device,
                                       tile.logical, tile.physical, condition_name(condition)),
                           1);
                }
            }
        }
    }
    text += "# EOF\n";
    return text;
}

}  // namespace vek_triage
