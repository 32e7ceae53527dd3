/*
 * WatchHistory remembers, from one pass over a card to the next, which logical tiles show each
 * condition and when each of those sets last changed. It also keeps the supervisors that are
 * stopped or not progressing, with the pass at which each first held its current state and pc.
 * update must run once per pass before changes or render, which only read what it stored. changes
 * compares the two latest passes condition by condition, and render lists the current sets and
 * stuck supervisors with how long each has lasted.
 */
#include "vek_triage/watch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "findings.hpp"

namespace vek_triage {

namespace {

// Takes an index into ALL_CONDITIONS, not a Condition; the label comes from the style of that
// condition's cell.
std::string_view label_of(std::size_t condition) {
    return style_of(cell_of(ALL_CONDITIONS[condition])).label;
}

std::string_view tiles_word(std::size_t count) {
    return count == 1 ? "tile" : "tiles";
}

// "logical 5, 100–103, 480"; after `most` ranges, how many tiles more.
std::string logical_words(const std::vector<std::uint16_t>& tiles) {
    // A run continues while each tile is one more than the one before, so the input is expected
    // ascending: {5, 100, 101, 102, 103, 480} gives "logical 5, 100–103, 480"; an empty vector
    // gives just "logical ".
    constexpr std::size_t MOST_RANGES = 8;
    std::string out = "logical ";
    std::size_t ranges = 0;
    for (std::size_t i = 0; i < tiles.size();) {
        std::size_t end = i + 1;
        while (end < tiles.size() && tiles[end] == tiles[end - 1] + 1) {
            ++end;
        }
        // Reached only when a ninth run has begun, so eight runs are written in full and the rest
        // are counted as tiles, not runs: twenty isolated tiles name eight and end " and 12 more".
        if (ranges == MOST_RANGES) {
            fmt::format_to(std::back_inserter(out), " and {} more", tiles.size() - i);
            break;
        }
        fmt::format_to(std::back_inserter(out), "{}{}", ranges == 0 ? "" : ", ", tiles[i]);
        if (end - i > 1) {
            fmt::format_to(std::back_inserter(out), "–{}", tiles[end - 1]);
        }
        ++ranges;
        i = end;
    }
    return out;
}

// The tiles in `a` and not in `b`, both in ascending order.
std::vector<std::uint16_t> only_in(const std::vector<std::uint16_t>& a,
                                   const std::vector<std::uint16_t>& b) {
    std::vector<std::uint16_t> out;
    // std::set_difference needs both inputs sorted; the result keeps the order of a.
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

// These two conditions are the only ones whose supervisors update tracks as stuck.
bool flagged_supervisor(Conditions conditions) {
    return conditions.has(Condition::SupervisorStopped) ||
           conditions.has(Condition::NotProgressing);
}

// The newest pc sample of the tile, or nullopt when the card holds no samples for it.
std::optional<std::uint32_t> last_pc(const CardReading& card, const TileReading& tile) {
    const auto samples = card.samples_of(tile);
    if (samples.empty()) {
        return std::nullopt;
    }
    return samples.back();
}

std::string lasting(const PassMark& since, std::size_t pass, vek_driver::MonotonicTime time) {
    // Counts both ends: a mark set at pass 3 and shown at pass 5 spans 3 passes.
    const std::size_t passes = pass - since.pass + 1;
    return fmt::format("{} ({} {})", span_in_words(time - since.time), passes,
                       passes == 1 ? "pass" : "passes");
}

}  // namespace

// Truncates to whole seconds, then drops the smallest unit past an hour: 59.9 s reads "59 s", 120
// s "2 min", 125 s "2 min 5 s", 3 725 s "1 h 2 min".
std::string span_in_words(std::chrono::nanoseconds span) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span).count();
    if (seconds < 60) {
        return fmt::format("{} s", seconds);
    }
    if (seconds < 3600) {
        return seconds % 60 == 0 ? fmt::format("{} min", seconds / 60)
                                 : fmt::format("{} min {} s", seconds / 60, seconds % 60);
    }
    return fmt::format("{} h {} min", seconds / 3600, seconds % 3600 / 60);
}

void WatchHistory::update(const CardReading& card, std::size_t pass,
                          vek_driver::MonotonicTime time) {
    // Built afresh each pass, so a tile that lost a condition is simply absent.
    TilesByCondition tiles{};
    std::map<std::uint16_t, Supervisor> supervisors;
    for (const TileReading& tile : card.tiles) {
        const Conditions conditions = conditions_of(card, tile);
        for (std::size_t c = 0; c < CONDITION_COUNT; ++c) {
            if (conditions.has(ALL_CONDITIONS[c])) {
                tiles[c].push_back(tile.logical);
            }
        }
        if (flagged_supervisor(conditions)) {
            // An unknown supervisor state is recorded as 0, and since starts at this pass.
            Supervisor now{tile.supervisor_state().value_or(0), last_pc(card, tile),
                           PassMark{pass, time}};
            const auto before = supervisors_.find(tile.logical);
            // The earlier mark survives only if both state and pc match the last pass; a change in
            // either, or a pass in which the tile was not flagged (it is then missing from
            // supervisors_), restarts its clock.
            if (before != supervisors_.end() && before->second.state == now.state &&
                before->second.pc == now.pc) {
                now.since = before->second.since;
            }
            supervisors.emplace(tile.logical, now);
        }
    }
    for (std::size_t c = 0; c < CONDITION_COUNT; ++c) {
        // On the first pass every condition is marked, even an empty one; later a mark moves only
        // when the tile list differs from the last pass, element by element.
        if (passes_ == 0 || tiles[c] != tiles_[c]) {
            since_[c] = PassMark{pass, time};
        }
    }
    // The old tiles_ becomes previous_tiles_, which changes() diffs against.
    previous_tiles_ = std::exchange(tiles_, std::move(tiles));
    supervisors_ = std::move(supervisors);
    ++passes_;
}

std::string WatchHistory::changes() const {
    // With fewer than two passes there is no real previous pass to compare.
    if (passes_ < 2) {
        return "changed since the previous pass: first pass\n";
    }
    std::string lines;
    auto line = std::back_inserter(lines);
    for (std::size_t c = 0; c < CONDITION_COUNT; ++c) {
        // '+' lists tiles that gained the condition this pass, '-' tiles that lost it.
        for (const auto& [sign, tiles] : {std::pair{'+', only_in(tiles_[c], previous_tiles_[c])},
                                          std::pair{'-', only_in(previous_tiles_[c], tiles_[c])}}) {
            if (!tiles.empty()) {
                fmt::format_to(line, "  {} {}: {} {}, {}\n", sign, label_of(c), tiles.size(),
                               tiles_word(tiles.size()), logical_words(tiles));
            }
        }
    }
    return lines.empty() ? "changed since the previous pass: nothing\n"
                         : "changed since the previous pass (+ now, - no longer):\n" + lines;
}

std::string WatchHistory::render(const CardReading& card, std::size_t pass,
                                 vek_driver::MonotonicTime time) const {
    std::string out;
    auto line = std::back_inserter(out);
    for (std::size_t c = 0; c < CONDITION_COUNT; ++c) {
        if (!tiles_[c].empty()) {
            fmt::format_to(line, "  {}: {} {}, unchanged for {}\n", label_of(c), tiles_[c].size(),
                           tiles_word(tiles_[c].size()), lasting(since_[c], pass, time));
        }
    }
    for (const auto& [logical, supervisor] : supervisors_) {
        // State 1 reads as not progressing and every other value as stopped with its number,
        // including the 0 recorded when the state was unknown.
        const std::string what = supervisor.state == 1
                                     ? "not progressing"
                                     : fmt::format("stopped (state {})", supervisor.state);
        const std::string at = supervisor.pc ? fmt::format(" at pc=0x{:08x}", *supervisor.pc) : "";
        // Indexes card.tiles by logical number, so the card given is expected to hold each tile at
        // its logical index.
        fmt::format_to(line, "  {}: {}{}, stuck for {}\n", tile_place(card.tiles[logical]), what,
                       at, lasting(supervisor.since, pass, time));
    }
    return out;
}

}  // namespace vek_triage
