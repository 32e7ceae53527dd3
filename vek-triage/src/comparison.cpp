/*
 * Compares the card results of two runs. compare_cards pairs each current card with an earlier one
 * by PCI address or device node. compare_readings diffs two readings of one card tile by tile,
 * counting conditions gained and lost and noting supervisors' last program counters.
 * render_comparison_text and render_comparison_json then write every pair, treating each pairing
 * kind on its own terms. PairedCard holds pointers into both result vectors, so those vectors must
 * outlive the pairs and stay unchanged while they are rendered.
 */
#include "vek_triage/comparison.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <iterator>
#include <map>

#include "class_words.hpp"
#include "findings.hpp"
#include "json_text.hpp"
#include "vek_error/shown_text.hpp"
#include "vek_triage/outputs.hpp"

namespace vek_triage {

namespace {

// What pairs a card with itself in another reading: its PCI address where the kernel gave one,
// else its device node.
std::string card_key(const CardResult& card) {
    // An empty PCI address falls back to the node path. The "pci " and "node " prefixes keep a
    // path from ever matching an address.
    if (card.reading && card.reading->identity && !card.reading->identity->pci_address.empty()) {
        return "pci " + card.reading->identity->pci_address;
    }
    return "node " + card.device;
}

// "/dev/vek0 (0000:03:00.0)", or the node alone.
std::string card_name(const CardResult& card) {
    if (card.reading && card.reading->identity && !card.reading->identity->pci_address.empty()) {
        return fmt::format("{} ({})", vek_error::shown_text(card.device),
                           card.reading->identity->pci_address);
    }
    return vek_error::shown_text(card.device);
}

std::string card_names(const CardResults& cards) {
    std::string names;
    for (const CardResult& card : cards) {
        // The first name gets no leading separator.
        names += (names.empty() ? "" : ", ") + card_name(card);
    }
    return names;
}

// The supervisor's last program counter sample, when every sample was taken.
std::optional<std::uint32_t> last_counter(const CardReading& card, const TileReading& tile) {
    // progressing gives an optional verdict. A stuck tile still yields its last sample; only a
    // tile with no verdict yields nothing.
    if (!card.progressing(tile)) {
        return std::nullopt;
    }
    return card.samples_of(tile).back();
}

// The conditions in `first` and not in `second`.
Conditions only_in(Conditions first, Conditions second) {
    Conditions only;
    // The result is built by walking ALL_CONDITIONS and keeping each condition set in first but
    // not in second.
    for (const Condition condition : ALL_CONDITIONS) {
        if (first.has(condition) && !second.has(condition)) {
            only.set(condition);
        }
    }
    return only;
}

std::string_view label_of(Condition condition) {
    return style_of(cell_of(condition)).label;
}

// "receive error 2, not progressing 1", or "none".
std::string counts_by_condition(const std::array<std::size_t, CONDITION_COUNT>& counts) {
    std::string text;
    // counts is indexed in ALL_CONDITIONS order. Zero counts are left out, and "none" stands in
    // when every count is zero.
    for (std::size_t i = 0; i < CONDITION_COUNT; ++i) {
        if (counts[i] != 0) {
            fmt::format_to(std::back_inserter(text), "{}{} {}", text.empty() ? "" : ", ",
                           label_of(ALL_CONDITIONS[i]), counts[i]);
        }
    }
    return text.empty() ? "none" : text;
}

std::string labels_of(Conditions conditions) {
    std::string text;
    for (const Condition condition : ALL_CONDITIONS) {
        if (conditions.has(condition)) {
            text += fmt::format("{}{}", text.empty() ? "" : ", ", label_of(condition));
        }
    }
    return text;
}

std::string_view pairing_name(Pairing pairing) {
    switch (pairing) {
        case Pairing::Compared:
            return "compared";
        case Pairing::OnlyNow:
            return "only_now";
        case Pairing::OnlyBefore:
            return "only_before";
        case Pairing::NotReadNow:
            return "not_read_now";
        case Pairing::NotReadBefore:
            return "not_read_before";
    }
    // This is reached only for a value outside the enumerators, which is then reported as
    // "compared".
    return "compared";
}

}  // namespace

CardComparison compare_readings(const CardReading& before, const CardReading& now) {
    CardComparison comparison;
    // Tiles are paired by index. compare_cards calls this only for equal tile counts, but the
    // bound still stops at the shorter reading.
    for (std::size_t i = 0; i < now.tiles.size() && i < before.tiles.size(); ++i) {
        const TileReading& then_tile = before.tiles[i];
        const TileReading& now_tile = now.tiles[i];
        const Conditions then_conditions = conditions_of(before, then_tile);
        const Conditions now_conditions = conditions_of(now, now_tile);
        const Conditions gained = only_in(now_conditions, then_conditions);
        const Conditions lost = only_in(then_conditions, now_conditions);
        // A tile is listed as changed only when its condition set differs; identical sets add
        // nothing here.
        if (gained.any() || lost.any()) {
            comparison.changes.push_back({i, then_conditions, now_conditions});
        }
        for (std::size_t c = 0; c < CONDITION_COUNT; ++c) {
            comparison.newly_flagged[c] += gained.has(ALL_CONDITIONS[c]) ? 1 : 0;
            comparison.cleared[c] += lost.has(ALL_CONDITIONS[c]) ? 1 : 0;
        }
        // Tile counts differ from condition counts. A tile that trades a receive error for not
        // progressing gains one condition and loses one, but is neither newly flagged nor cleared.
        comparison.tiles_newly_flagged += now_conditions.any() && !then_conditions.any() ? 1 : 0;
        comparison.tiles_cleared += then_conditions.any() && !now_conditions.any() ? 1 : 0;
        const auto then_pc = last_counter(before, then_tile);
        const auto now_pc = last_counter(now, now_tile);
        // A counter pair is kept only when both readings reached a progress verdict for the tile.
        if (then_pc && now_pc) {
            comparison.counters.push_back({i, *then_pc, *now_pc});
        }
    }
    return comparison;
}

std::expected<std::vector<PairedCard>, std::string> compare_cards(const CardResults& before,
                                                                  const CardResults& now) {
    std::vector<PairedCard> paired;
    std::vector<bool> taken(before.size(), false);
    bool shared = false;
    for (const CardResult& card : now) {
        const std::string key = card_key(card);
        std::size_t match = before.size();
        // The search takes the first earlier card with the same key that is not yet taken, so two
        // current cards never share one earlier card.
        for (std::size_t i = 0; i < before.size() && match == before.size(); ++i) {
            if (!taken[i] && card_key(before[i]) == key) {
                match = i;
            }
        }
        // A current card with no match is reported as OnlyNow, with no earlier side.
        if (match == before.size()) {
            paired.push_back({Pairing::OnlyNow, nullptr, &card, std::nullopt});
            continue;
        }
        taken[match] = true;
        shared = true;
        const CardResult& earlier = before[match];
        if (!card.reading) {
            paired.push_back({Pairing::NotReadNow, &earlier, &card, std::nullopt});
        } else if (!earlier.reading) {
            paired.push_back({Pairing::NotReadBefore, &earlier, &card, std::nullopt});
        } else if (earlier.reading->tiles.size() != card.reading->tiles.size()) {
            return std::unexpected(fmt::format(
                "{} had {} tiles then and has {} now: no card changes its tiles", card_name(card),
                earlier.reading->tiles.size(), card.reading->tiles.size()));
        } else {
            paired.push_back({Pairing::Compared, &earlier, &card,
                              compare_readings(*earlier.reading, *card.reading)});
        }
    }
    // If no card matched at all, including when either run is empty, the comparison fails and
    // lists both sets of cards.
    if (!shared) {
        return std::unexpected(fmt::format("they share no card: {} then, {} now",
                                           card_names(before), card_names(now)));
    }
    // Earlier cards left unmatched are appended after all current cards, in their earlier order.
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (!taken[i]) {
            paired.push_back({Pairing::OnlyBefore, &before[i], nullptr, std::nullopt});
        }
    }
    return paired;
}

std::string render_comparison_text(const EarlierReading& earlier,
                                   const std::vector<PairedCard>& cards, const Program* program) {
    std::string out;
    const auto line = std::back_inserter(out);
    const std::string file = vek_error::shown_text(earlier.file);
    for (const PairedCard& card : cards) {
        // Cards are separated by a blank line.
        out += out.empty() ? "" : "\n";
        switch (card.pairing) {
            case Pairing::OnlyNow:
                fmt::format_to(line, "vek-triage: {}: not in {}, so not compared\n",
                               card_name(*card.now), file);
                continue;
            case Pairing::OnlyBefore:
                fmt::format_to(line, "vek-triage: {}: in {} only, so not compared\n",
                               card_name(*card.before), file);
                continue;
            case Pairing::NotReadNow:
                fmt::format_to(line, "vek-triage: {}: not read now, so not compared: {}\n",
                               card_name(*card.now), failure_line(card.now->reading.error()));
                continue;
            case Pairing::NotReadBefore:
                // The name comes from the current card, but the failure shown is the earlier
                // card's.
                fmt::format_to(line, "vek-triage: {}: not read in {}, so not compared: {}\n",
                               card_name(*card.now), file,
                               failure_line(card.before->reading.error()));
                continue;
            case Pairing::Compared:
                break;
        }
        const CardReading& now = *card.now->reading;
        const CardComparison& comparison = *card.comparison;
        fmt::format_to(line, "vek-triage: {} read {}, against {} read {}\n", card_name(*card.now),
                       rfc3339_utc(card.now->read_at), file, rfc3339_utc(card.before->read_at));
        fmt::format_to(line, "tiles newly flagged: {}, cleared: {}\n",
                       comparison.tiles_newly_flagged, comparison.tiles_cleared);
        fmt::format_to(line, "conditions newly found: {}\n",
                       counts_by_condition(comparison.newly_flagged));
        fmt::format_to(line, "conditions cleared: {}\n", counts_by_condition(comparison.cleared));
        // Stayed tiles are grouped by their current counter, and the map prints the groups in
        // ascending counter order.
        std::map<std::uint32_t, std::vector<std::uint16_t>> stayed;
        for (const CounterComparison& counter : comparison.counters) {
            if (!counter.moved()) {
                stayed[counter.now].push_back(now.tiles[counter.index].logical);
            }
        }
        std::size_t stayed_count = 0;
        for (const auto& [pc, logicals] : stayed) {
            stayed_count += logicals.size();
        }
        // With no counter pairs, the line points to --progress instead of printing zero counts.
        if (comparison.counters.empty()) {
            out += "program counters: not sampled in both (--progress)\n";
        } else {
            fmt::format_to(line,
                           "program counters: {} moved, {} stayed the same, of {} supervisors "
                           "sampled in both\n",
                           comparison.counters.size() - stayed_count, stayed_count,
                           comparison.counters.size());
        }
        if (comparison.changes.empty()) {
            out += "changed tiles: none\n";
        } else {
            out += "changed tiles:\n";
            for (const TileChange& change : comparison.changes) {
                const Conditions gained = only_in(change.now, change.before);
                const Conditions lost = only_in(change.before, change.now);
                std::string what;
                if (gained.any()) {
                    // Both halves can appear together, as in "newly X; cleared Y".
                    what = "newly " + labels_of(gained);
                }
                if (lost.any()) {
                    what += fmt::format("{}cleared {}", what.empty() ? "" : "; ", labels_of(lost));
                }
                fmt::format_to(line, "  {}: {}\n", tile_place(now.tiles[change.index]), what);
            }
        }
        if (!stayed.empty()) {
            out += "supervisors whose program counter stayed the same:\n";
            for (const auto& [pc, logicals] : stayed) {
                fmt::format_to(line, "  at {}: logical {}\n", pc_text(pc, program),
                               fmt::join(logical_range_words(logicals), ", "));
            }
        }
    }
    return out;
}

std::string render_comparison_json(const RunRecord& run, const EarlierReading& earlier,
                                   const std::vector<PairedCard>& cards) {
    std::string text;
    const auto add = [&](const Json& object) {
        text += json_line(object);
        text += '\n';
    };
    add(run_object(run));
    const auto by_condition = [](const std::array<std::size_t, CONDITION_COUNT>& counts) {
        Json object = Json::object();
        for (std::size_t c = 0; c < CONDITION_COUNT; ++c) {
            object[std::string(condition_name(ALL_CONDITIONS[c]))] = counts[c];
        }
        return object;
    };
    for (const PairedCard& card : cards) {
        // OnlyBefore pairs have no current card, so the earlier card supplies the device.
        const CardResult& named = card.now != nullptr ? *card.now : *card.before;
        Json summary;
        summary["type"] = "comparison";
        summary["device"] = named.device;
        summary["pairing"] = pairing_name(card.pairing);
        // The earlier side's device and read time become null when no earlier card matched.
        summary["against"] =
            Json{{"file", earlier.file},
                 {"time", earlier.run->time},
                 {"device", card.before != nullptr ? Json(card.before->device) : Json(nullptr)},
                 {"read_at", card.before != nullptr ? Json(rfc3339_utc(card.before->read_at))
                                                    : Json(nullptr)}};
        summary["read_at"] =
            card.now != nullptr ? Json(rfc3339_utc(card.now->read_at)) : Json(nullptr);
        // Without a comparison, each field is still written as null, so every summary line carries
        // the same keys.
        if (!card.comparison) {
            for (const char* key : {"changed_tiles", "tiles_newly_flagged", "tiles_cleared",
                                    "newly_flagged", "cleared", "program_counters"}) {
                summary[key] = nullptr;
            }
            add(summary);
            continue;
        }
        const CardReading& now = *card.now->reading;
        const CardComparison& comparison = *card.comparison;
        // A card's change lines are written before its summary line.
        for (const TileChange& change : comparison.changes) {
            const TileReading& tile = now.tiles[change.index];
            Json object;
            object["type"] = "change";
            object["device"] = now.device;
            add_place(object, tile);
            object["newly_flagged"] = flags_of(only_in(change.now, change.before));
            object["cleared"] = flags_of(only_in(change.before, change.now));
            object["flags_before"] = flags_of(change.before);
            object["flags_now"] = flags_of(change.now);
            add(object);
        }
        Json moved = Json::array();
        Json stayed = Json::array();
        for (const CounterComparison& counter : comparison.counters) {
            (counter.moved() ? moved : stayed).push_back(now.tiles[counter.index].logical);
        }
        summary["changed_tiles"] = comparison.changes.size();
        summary["tiles_newly_flagged"] = comparison.tiles_newly_flagged;
        summary["tiles_cleared"] = comparison.tiles_cleared;
        summary["newly_flagged"] = by_condition(comparison.newly_flagged);
        summary["cleared"] = by_condition(comparison.cleared);
        // program_counters is null when no supervisor was sampled in both readings.
        summary["program_counters"] = comparison.counters.empty()
                                          ? Json(nullptr)
                                          : Json{{"compared", comparison.counters.size()},
                                                 {"moved", moved.size()},
                                                 {"stayed", std::move(stayed)}};
        add(summary);
    }
    return text;
}

}  // namespace vek_triage
