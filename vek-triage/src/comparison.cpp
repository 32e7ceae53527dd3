#include "vek_triage/comparison.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "findings.hpp"
#include "json_text.hpp"

namespace vek_triage {

namespace {

std::string card_name(const CardReading& card) {
    if (card.identity && !card.identity->pci_address.empty()) {
        return fmt::format("{} ({})", card.device, card.identity->pci_address);
    }
    return card.device;
}

// The supervisor's last program counter sample, when every sample was taken.
std::optional<std::uint32_t> last_counter(const CardReading& card, const TileReading& tile) {
    if (!card.progressing(tile)) {
        return std::nullopt;
    }
    return card.samples_of(tile).back();
}

std::vector<std::string_view> names_of(Conditions conditions) {
    std::vector<std::string_view> names;
    for (const Condition condition : ALL_CONDITIONS) {
        if (conditions.has(condition)) {
            names.push_back(condition_name(condition));
        }
    }
    return names;
}

// The conditions in `first` and not in `second`.
Conditions only_in(Conditions first, Conditions second) {
    Conditions only;
    for (const Condition condition : ALL_CONDITIONS) {
        if (first.has(condition) && !second.has(condition)) {
            only.set(condition);
        }
    }
    return only;
}

// "receive error 2, not progressing 1", or "none".
std::string counts_by_condition(const std::array<std::size_t, CONDITION_COUNT>& counts) {
    std::string text;
    for (std::size_t i = 0; i < CONDITION_COUNT; ++i) {
        if (counts[i] != 0) {
            fmt::format_to(std::back_inserter(text), "{}{} {}", text.empty() ? "" : ", ",
                           style_of(static_cast<Cell>(ALL_CONDITIONS[i])).label, counts[i]);
        }
    }
    return text.empty() ? "none" : text;
}

std::string labels_of(Conditions conditions) {
    std::string text;
    for (const Condition condition : ALL_CONDITIONS) {
        if (conditions.has(condition)) {
            text += fmt::format("{}{}", text.empty() ? "" : ", ",
                                style_of(static_cast<Cell>(condition)).label);
        }
    }
    return text;
}

}  // namespace

std::optional<std::string> different_cards(const CardReading& before, const CardReading& now) {
    if (before.identity || now.identity) {
        if (before.identity != now.identity) {
            return fmt::format("they are of different cards: {} and {}", card_name(before),
                               card_name(now));
        }
    } else if (before.device != now.device) {
        return fmt::format("they are of different cards: {} and {}", before.device, now.device);
    }
    if (before.tiles.size() != now.tiles.size()) {
        return fmt::format("they are of cards of {} and {} tiles", before.tiles.size(),
                           now.tiles.size());
    }
    return std::nullopt;
}

Comparison compare_readings(const CardReading& before, const CardReading& now) {
    Comparison comparison;
    for (std::size_t i = 0; i < now.tiles.size() && i < before.tiles.size(); ++i) {
        const TileReading& then_tile = before.tiles[i];
        const TileReading& now_tile = now.tiles[i];
        const Conditions then_conditions = conditions_of(before, then_tile);
        const Conditions now_conditions = conditions_of(now, now_tile);
        const Conditions gained = only_in(now_conditions, then_conditions);
        const Conditions lost = only_in(then_conditions, now_conditions);
        if (gained.any() || lost.any()) {
            comparison.changes.push_back({now_tile.logical, then_conditions, now_conditions});
        }
        for (std::size_t c = 0; c < CONDITION_COUNT; ++c) {
            comparison.newly_flagged[c] += gained.has(ALL_CONDITIONS[c]) ? 1 : 0;
            comparison.cleared[c] += lost.has(ALL_CONDITIONS[c]) ? 1 : 0;
        }
        comparison.tiles_newly_flagged += now_conditions.any() && !then_conditions.any() ? 1 : 0;
        comparison.tiles_cleared += then_conditions.any() && !now_conditions.any() ? 1 : 0;
        const auto then_pc = last_counter(before, then_tile);
        const auto now_pc = last_counter(now, now_tile);
        if (then_pc && now_pc) {
            comparison.counters.push_back({now_tile.logical, *then_pc, *now_pc});
        }
    }
    return comparison;
}

std::string render_comparison_text(const RunRecord& before_run, const RunRecord& now_run,
                                   const CardReading& now, const Comparison& comparison,
                                   const std::string& before_file) {
    std::string out;
    auto line = std::back_inserter(out);
    fmt::format_to(line, "vek-triage: {} at {} against {} at {}\n", now.device, now_run.time,
                   before_file, before_run.time);
    fmt::format_to(line, "tiles newly flagged: {}, cleared: {}\n", comparison.tiles_newly_flagged,
                   comparison.tiles_cleared);
    fmt::format_to(line, "conditions newly found: {}\n",
                   counts_by_condition(comparison.newly_flagged));
    fmt::format_to(line, "conditions cleared: {}\n", counts_by_condition(comparison.cleared));
    std::size_t stayed = 0;
    for (const auto& counter : comparison.counters) {
        stayed += counter.moved() ? 0 : 1;
    }
    if (comparison.counters.empty()) {
        out += "program counters: not sampled in both (--progress)\n";
    } else {
        fmt::format_to(line,
                       "program counters: {} moved, {} stayed the same, of {} supervisors "
                       "sampled in both\n",
                       comparison.counters.size() - stayed, stayed, comparison.counters.size());
    }
    out += '\n';
    if (comparison.changes.empty()) {
        out += "changed tiles: none\n";
    } else {
        out += "changed tiles:\n";
        for (const TileChange& change : comparison.changes) {
            const TileReading& tile = now.tiles[change.logical];
            const Conditions gained = only_in(change.now, change.before);
            const Conditions lost = only_in(change.before, change.now);
            std::string what;
            if (gained.any()) {
                what = "newly " + labels_of(gained);
            }
            if (lost.any()) {
                what += fmt::format("{}cleared {}", what.empty() ? "" : "; ", labels_of(lost));
            }
            fmt::format_to(line, "{}: {}\n", tile_place(tile), what);
        }
    }
    if (stayed != 0) {
        out += "\nsupervisors whose program counter stayed the same:\n";
        for (const auto& counter : comparison.counters) {
            if (!counter.moved()) {
                fmt::format_to(line, "{}: pc=0x{:08x}\n", tile_place(now.tiles[counter.logical]),
                               counter.now);
            }
        }
    }
    return out;
}

std::string render_comparison_json(const RunRecord& before_run, const RunRecord& now_run,
                                   const CardReading& now, const Comparison& comparison,
                                   const std::string& before_file) {
    std::string text;
    const auto add = [&](const Json& object) {
        text += json_line(object);
        text += '\n';
    };
    Json run;
    run["type"] = "run";
    run["format"] = now_run.format;
    run["time"] = now_run.time;
    run["host"] = now_run.host;
    run["command"] = now_run.command;
    run["version"] = now_run.version;
    run["options"] = Json::parse(now_run.options);
    add(run);
    for (const TileChange& change : comparison.changes) {
        const TileReading& tile = now.tiles[change.logical];
        Json object;
        object["type"] = "change";
        object["device"] = now.device;
        object["logical"] = tile.logical;
        object["physical"] = tile.physical;
        object["newly_flagged"] = names_of(only_in(change.now, change.before));
        object["cleared"] = names_of(only_in(change.before, change.now));
        object["flags_before"] = names_of(change.before);
        object["flags_now"] = names_of(change.now);
        add(object);
    }
    const auto by_condition = [](const std::array<std::size_t, CONDITION_COUNT>& counts) {
        Json object = Json::object();
        for (std::size_t c = 0; c < CONDITION_COUNT; ++c) {
            object[std::string(condition_name(ALL_CONDITIONS[c]))] = counts[c];
        }
        return object;
    };
    Json moved = Json::array();
    Json stayed = Json::array();
    for (const auto& counter : comparison.counters) {
        (counter.moved() ? moved : stayed).push_back(counter.logical);
    }
    Json summary;
    summary["type"] = "comparison";
    summary["device"] = now.device;
    summary["against"] = Json{{"file", before_file}, {"time", before_run.time}};
    summary["changed_tiles"] = comparison.changes.size();
    summary["tiles_newly_flagged"] = comparison.tiles_newly_flagged;
    summary["tiles_cleared"] = comparison.tiles_cleared;
    summary["newly_flagged"] = by_condition(comparison.newly_flagged);
    summary["cleared"] = by_condition(comparison.cleared);
    summary["program_counters"] = Json{{"compared", comparison.counters.size()},
                                       {"moved", moved.size()},
                                       {"stayed", std::move(stayed)}};
    add(summary);
    return text;
}

}  // namespace vek_triage
