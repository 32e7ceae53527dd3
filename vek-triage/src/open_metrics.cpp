/*
 * Renders the cards' results as OpenMetrics text. render_open_metrics builds one CardSeries per
 * result and analyses each card that was read whole once. The helpers then append their families
 * to one shared string in a fixed order, and the text ends with the "# EOF" line. Every family is
 * a gauge. The build info and vek_triage_up always appear; the other families write their HELP and
 * TYPE lines only before their first sample, so a family that no card adds to is left out. A card
 * that was not read, or whose walk a signal cut short, appears only in the health families.
 */
#include <fmt/format.h>

#include <chrono>
#include <iterator>
#include <string_view>
#include <vector>

#include "escapes.hpp"
#include "vek_triage/conditions.hpp"
#include "vek_triage/outputs.hpp"
#include "vek_version/vek_version.hpp"

namespace vek_triage {

namespace {

// A card as the exposition sees it: its device label, and what was read of it.
struct CardSeries {
    std::string device;  // device="/dev/vek0"
    // Points into the results given to render_open_metrics, so a CardSeries must not outlive them.
    const CardResult* result;
    // Also null for a walk that a signal cut short.
    const CardReading* reading;  // null when the card was not read
    // Left default for a card that was not read; no family reads it then.
    CardSummary summary;
    std::size_t classes = 0;   // of tiles alike
    std::size_t outliers = 0;  // among them
};

// Every metric is a gauge: each run states the cards as they are now.
void family(std::string& text, std::string_view name, std::string_view help) {
    // For example "# HELP vek_triage_up …" followed by "# TYPE vek_triage_up gauge".
    fmt::format_to(std::back_inserter(text), "# HELP {} {}\n# TYPE {} gauge\n", name, help, name);
}

template <class Value>
void sample(std::string& text, std::string_view name, std::string_view labels, Value value) {
    // The doubled braces print literal ones: name vek_triage_tiles, labels device="/dev/vek0" and
    // value 12 give vek_triage_tiles{device="/dev/vek0"} 12.
    fmt::format_to(std::back_inserter(text), "{}{{{}}} {}\n", name, labels, value);
}

template <std::size_t N, class NameOf>
void by_name(std::string& text, std::string_view name, std::string_view device,
             std::string_view label, const std::array<std::size_t, N>& counts, NameOf name_of) {
    // Code 0 gets no sample, and each code from 1 to N-1 gets one even when its count is 0. With N
    // = 3 and the label "error", there are two samples, one for the name of code 1 and one for the
    // name of code 2.
    for (std::size_t code = 1; code < N; ++code) {
        sample(text, name, fmt::format("{},{}={}", device, label, label_value(name_of(code))),
               counts[code]);
    }
}

// A family with one sample per card that was read, when any was: `value` gives it.
template <class Value>
void per_read_card(std::string& text, const std::vector<CardSeries>& cards, std::string_view name,
                   std::string_view help, Value value) {
    // The header goes out only with the first read card, so when no card was read the family is
    // absent rather than empty.
    bool any = false;
    for (const CardSeries& card : cards) {
        if (card.reading == nullptr) {
            continue;
        }
        if (!any) {
            family(text, name, help);
            any = true;
        }
        value(text, card);
    }
}

// Fractional seconds since the system clock's epoch.
double seconds_since_epoch(std::chrono::system_clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

void card_health(std::string& text, const std::vector<CardSeries>& cards) {
    // One sample for every card, read or not, so an interrupted or failed card shows 0 here.
    family(text, "vek_triage_up", "1 when the card was read, 0 when it could not be.");
    for (const CardSeries& card : cards) {
        sample(text, "vek_triage_up", card.device, card.reading != nullptr ? 1 : 0);
    }
    bool any_failed = false;
    for (const CardSeries& card : cards) {
        if (card.reading != nullptr) {
            continue;
        }
        if (!any_failed) {
            family(text, "vek_triage_read_failure",
                   "Why the card could not be read: busy (another run holds it), missing (no "
                   "device behind the node), interrupted (a signal stopped the run) or failed.");
            any_failed = true;
        }
        // The result holds a reading here only when render_open_metrics set the card aside because
        // a signal interrupted it. Otherwise the reading's error gives the reason.
        const std::string_view reason =
            card.result->reading ? "interrupted" : failure_reason(card.result->reading.error());
        sample(text, "vek_triage_read_failure",
               fmt::format("{},reason=\"{}\"", card.device, reason), 1);
    }
    per_read_card(text, cards, "vek_triage_last_success_timestamp_seconds",
                  "When the card was last read whole, in seconds since the epoch.",
                  [](std::string& out, const CardSeries& card) {
                      // Formatted to three decimals, which is millisecond precision.
                      sample(out, "vek_triage_last_success_timestamp_seconds", card.device,
                             fmt::format("{:.3f}", seconds_since_epoch(card.result->read_at)));
                  });
    per_read_card(
        text, cards, "vek_triage_walk_duration_seconds",
        "How long the card was held for its walk, from the open to the release.",
        [](std::string& out, const CardSeries& card) {
            // The time the card was held, in fractional seconds to six decimals.
            sample(out, "vek_triage_walk_duration_seconds", card.device,
                   fmt::format("{:.6f}",
                               std::chrono::duration<double>(card.result->walk_time).count()));
        });
}

// The labels of a card's identity, always the same set: empty where the kernel shows nothing
// (as for the simulated card). The PCI device's "device" attribute is pci_device here, as
// device is the node.
constexpr std::pair<std::string_view, std::string_view> IDENTITY_LABELS[] = {
    {"vendor", "vendor"},
    {"device", "pci_device"},
    {"subsystem_vendor", "subsystem_vendor"},
    {"subsystem_device", "subsystem_device"},
    {"class", "class"},
    {"revision", "revision"},
    {"driver", "driver"},
};

void card_identity_info(std::string& text, const std::vector<CardSeries>& cards) {
    per_read_card(
        text, cards, "vek_triage_card_info",
        "What the kernel shows of the card behind the node: its PCI address and "
        "identity (empty when it shows nothing).",
        [](std::string& out, const CardSeries& card) {
            const auto& identity = card.reading->identity;
            // Every sample carries pci_address and all seven identity labels, each left empty when
            // there is no identity or the attribute is missing, so all cards share one label set.
            std::string labels =
                fmt::format("{},pci_address={}", card.device,
                            label_value(identity ? identity->pci_address : std::string()));
            // The attribute name is looked up in the identity's map, and the label name is what
            // gets written.
            for (const auto& [attribute, label] : IDENTITY_LABELS) {
                std::string value;
                if (identity) {
                    if (const auto found = identity->attributes.find(std::string(attribute));
                        found != identity->attributes.end()) {
                        value = found->second;
                    }
                }
                labels += fmt::format(",{}={}", label, label_value(value));
            }
            sample(out, "vek_triage_card_info", labels, 1);
        });
}

void card_counts(std::string& text, const std::vector<CardSeries>& cards) {
    // A family with one number per read card; `field` picks that number from the card's summary.
    const auto count = [&](std::string_view name, std::string_view help, auto field) {
        per_read_card(text, cards, name, help, [&](std::string& out, const CardSeries& card) {
            sample(out, name, card.device, field(card.summary));
        });
    };
    count("vek_triage_tiles", "Tiles of the card that the walk visited.",
          [](const CardSummary& s) { return s.tiles; });
    count("vek_triage_flagged_tiles", "Tiles with at least one condition worth a look.",
          [](const CardSummary& s) { return s.flagged; });
    count("vek_triage_unreadable_tiles", "Tiles for which a read failed.",
          [](const CardSummary& s) { return s.unreadable; });
    per_read_card(text, cards, "vek_triage_supervisors", "Supervisors by run state.",
                  [](std::string& out, const CardSeries& card) {
                      // Three samples per card, one per state, zeros included.
                      const std::pair<std::string_view, std::size_t> states[] = {
                          {"running", card.summary.running},
                          {"stopped", card.summary.stopped},
                          {"inactive", card.summary.inactive}};
                      for (const auto& [state, number] : states) {
                          sample(out, "vek_triage_supervisors",
                                 fmt::format("{},state=\"{}\"", card.device, state), number);
                      }
                  });
    per_read_card(text, cards, "vek_triage_receive_error_tiles", "Tiles by exchange receive error.",
                  [](std::string& out, const CardSeries& card) {
                      // One sample per receive error code from 1 on.
                      by_name(out, "vek_triage_receive_error_tiles", card.device, "error",
                              card.summary.receive_errors, receive_error_name);
                  });
    count("vek_triage_exchange_state_tiles", "Tiles with a non-zero exchange state word.",
          [](const CardSummary& s) { return s.exchange_state; });
    per_read_card(text, cards, "vek_triage_classes",
                  "Classes of tiles alike: equal condition and counter.",
                  [](std::string& out, const CardSeries& card) {
                      sample(out, "vek_triage_classes", card.device, card.classes);
                  });
    per_read_card(text, cards, "vek_triage_outlier_classes",
                  "Classes of few tiles beside a far larger class of tiles that behave otherwise.",
                  [](std::string& out, const CardSeries& card) {
                      sample(out, "vek_triage_outlier_classes", card.device, card.outliers);
                  });
    per_read_card(text, cards, "vek_triage_crash_protection",
                  "1 when the run kept its bracket record, so that the next run repairs a context "
                  "bracket it was killed inside; 0 when it could not.",
                  [](std::string& out, const CardSeries& card) {
                      // Whether the bracket record was kept, as 1 or 0.
                      sample(out, "vek_triage_crash_protection", card.device,
                             card.reading->record_kept ? 1 : 0);
                  });
}

// What was not read is not reported, rather than reported as zero.
void sampled_counts(std::string& text, const std::vector<CardSeries>& all) {
    // Two filtered copies of the card list: the cards whose supervisor progress was sampled, and
    // the cards whose workers were read. Each copy feeds only its own families.
    std::vector<CardSeries> sampled;
    std::vector<CardSeries> workers;
    for (const CardSeries& card : all) {
        if (card.reading != nullptr && card.reading->progress) {
            sampled.push_back(card);
        }
        if (card.reading != nullptr && card.reading->workers_read) {
            workers.push_back(card);
        }
    }
    per_read_card(text, sampled, "vek_triage_not_progressing_supervisors",
                  "Running supervisors whose program counter did not change between samples.",
                  [](std::string& out, const CardSeries& card) {
                      sample(out, "vek_triage_not_progressing_supervisors", card.device,
                             card.summary.not_progressing);
                  });
    per_read_card(text, sampled, "vek_triage_sampled_supervisors",
                  "Running supervisors whose program counter samples were all taken.",
                  [](std::string& out, const CardSeries& card) {
                      sample(out, "vek_triage_sampled_supervisors", card.device,
                             card.summary.sampled);
                  });
    per_read_card(text, sampled, "vek_triage_unsampled_supervisors",
                  "Running supervisors whose program counter samples were not all taken (a read "
                  "failed).",
                  [](std::string& out, const CardSeries& card) {
                      // With 10 running supervisors and 8 sampled ones, 2 are reported as
                      // unsampled.
                      sample(out, "vek_triage_unsampled_supervisors", card.device,
                             card.summary.running - card.summary.sampled);
                  });
    per_read_card(text, workers, "vek_triage_worker_exceptions", "Worker contexts by exception.",
                  [](std::string& out, const CardSeries& card) {
                      by_name(out, "vek_triage_worker_exceptions", card.device, "exception",
                              card.summary.worker_exceptions, exception_name);
                  });
}

// Per tile, only the flagged ones: a healthy card adds no series.
void tile_conditions(std::string& text, const std::vector<CardSeries>& cards) {
    bool any = false;
    for (const CardSeries& card : cards) {
        // A card that was not read, or that has no flagged tile, adds nothing, and the header
        // waits for the first card that adds a sample.
        if (card.reading == nullptr || card.summary.flagged == 0) {
            continue;
        }
        if (!any) {
            family(text, "vek_triage_tile_condition",
                   "A condition of a flagged tile; tile is the logical number, row and column "
                   "its place on the card.");
            any = true;
        }
        for (const TileReading& tile : card.reading->tiles) {
            // Recomputed per tile from the reading rather than taken from the analysis.
            const Conditions conditions = conditions_of(*card.reading, tile);
            // One sample per condition the tile holds, in ALL_CONDITIONS order. A tile with two
            // conditions yields two samples that differ only in the condition label, and a tile
            // with none yields no sample.
            for (const Condition condition : ALL_CONDITIONS) {
                if (conditions.has(condition)) {
                    sample(text, "vek_triage_tile_condition",
                           fmt::format("{},tile=\"{}\",physical=\"{}\",row=\"{}\",column=\"{}\","
                                       "condition=\"{}\"",
                                       card.device, tile.logical, tile.physical, tile.row(),
                                       tile.column(), condition_name(condition)),
                           1);
                }
            }
        }
    }
}

}  // namespace

std::string render_open_metrics(const CardResults& results) {
    std::vector<CardSeries> cards;
    for (const CardResult& result : results) {
        // A card whose walk a signal cut short counts as not read: its counts would understate.
        const CardReading* reading =
            result.reading && result.reading->interrupted_by == 0 ? &*result.reading : nullptr;
        // classes and outliers stay 0 unless the card was read.
        CardSeries series{"device=" + label_value(result.device), &result, reading, CardSummary{}};
        if (reading != nullptr) {
            // Analysed once per read card; the families use only the summary and these two counts.
            const CardAnalysis analysis = analyse(*reading);
            series.summary = analysis.summary;
            series.classes = analysis.classes.size();
            series.outliers = analysis.outliers();
        }
        cards.push_back(std::move(series));
    }
    std::string text;
    // Always the first family, with the version as its one label.
    family(text, "vek_triage_build_info", "The vek-triage that wrote these metrics.");
    sample(text, "vek_triage_build_info",
           fmt::format("version={}", label_value(vek_version::VERSION)), 1);
    card_health(text, cards);
    card_identity_info(text, cards);
    card_counts(text, cards);
    sampled_counts(text, cards);
    tile_conditions(text, cards);
    // The terminator that OpenMetrics requires at the end of an exposition.
    text += "# EOF\n";
    return text;
}

}  // namespace vek_triage
