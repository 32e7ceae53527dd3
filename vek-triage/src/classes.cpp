/*
 * Groups a card's tiles into classes of alike tiles. class_key condenses a tile's supervisor
 * state, receive error, exchange state, progress, stuck counter, worker exceptions and unreadable
 * phrase into one key. classes_of groups tiles with equal keys through a hash map, attaches each
 * class's regions, orders classes largest first and marks outliers. logical_ranges and
 * inspect_command then describe a class by its logical tile numbers and by a shell command that
 * inspects its representative tile.
 */
#include "vek_triage/classes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "findings.hpp"
#include "vek_command/command_line.hpp"
#include "vek_triage/outliers.hpp"

namespace vek_triage {

namespace {

struct ClassKeyHash {
    std::size_t operator()(const ClassKey& key) const noexcept {
        // The seed is the supervisor state, or 0xff when there is none. Each further key field is
        // folded in by mix.
        std::size_t hash = key.supervisor.value_or(0xff);
        const auto mix = [&hash](std::size_t value) {
            hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
        };
        mix(key.receive_error);
        mix(key.exchange_state ? 1 : 0);
        // The three-way progress verdict hashes to 1 for moving, 2 for stuck and 3 for unknown,
        // keeping the three cases apart.
        mix(key.progressing ? (*key.progressing ? 1 : 2) : 3);
        mix(key.stuck_at.value_or(0));
        mix(key.worker_exceptions.to_ulong());
        if (key.unreadable) {
            mix(std::hash<std::string>{}(*key.unreadable));
        }
        return hash;
    }
};

// A word safe to give a shell as it is, else quoted for it.
std::string shell_word(std::string_view word) {
    // An empty word is never plain, so it comes out as ''.
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("/._-+:=,@%").find(c) != std::string_view::npos;
    });
    if (plain) {
        return std::string(word);
    }
    std::string quoted = "'";
    for (const char c : word) {
        // Each single quote closes the quoting, adds an escaped quote and reopens, so it's becomes
        // 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

}  // namespace

ClassKey class_key(const CardReading& card, const TileReading& tile) {
    const Conditions conditions = conditions_of(card, tile);
    ClassKey key;
    key.supervisor = tile.supervisor_state();
    if (conditions.has(Condition::ReceiveError)) {
        key.receive_error = tile.status->receive_error.value();
    }
    key.exchange_state = conditions.has(Condition::ExchangeState);
    key.progressing = card.progressing(tile);
    // Only a known "not moving" verdict records the counter the tile is stuck at, taken from its
    // first sample.
    if (key.progressing == false) {
        key.stuck_at = card.samples_of(tile).front();
    }
    for (std::uint32_t worker = 1; worker <= WORKER_COUNT; ++worker) {
        key.worker_exceptions.set(worker_exception(tile, worker).value());
    }
    // Every worker's code sets a bit, then the None bit is cleared, so only real exceptions remain
    // in the set.
    key.worker_exceptions.reset(vek_driver::TileException::None);
    if (tile.failure) {
        key.unreadable = unreadable_phrase(*tile.failure);
    }
    return key;
}

std::vector<TileClass> classes_of(const CardReading& card) {
    std::vector<TileClass> classes;
    std::unordered_map<ClassKey, std::size_t, ClassKeyHash> index;
    std::vector<std::size_t> class_of(card.tiles.size());
    for (std::size_t i = 0; i < card.tiles.size(); ++i) {
        ClassKey key = class_key(card, card.tiles[i]);
        // try_emplace leaves an existing entry alone, so a class's conditions come from the first
        // tile that has its key.
        auto [at, added] = index.try_emplace(key, classes.size());
        if (added) {
            classes.push_back(TileClass{std::move(key), conditions_of(card, card.tiles[i]), {}, {},
                                        false});
        }
        classes[at->second].tiles.push_back(i);
        class_of[i] = at->second;
    }
    auto regions = regions_of_groups(card, class_of, classes.size());
    for (std::size_t c = 0; c < classes.size(); ++c) {
        classes[c].regions = std::move(regions[c]);
    }
    // stable_sort keeps classes of equal size in the order of their first tile.
    std::stable_sort(classes.begin(), classes.end(), [](const TileClass& a, const TileClass& b) {
        return a.tiles.size() > b.tiles.size();
    });
    mark_outliers(classes);
    return classes;
}

std::vector<TileRange> logical_ranges(const CardReading& card, const TileClass& tile_class) {
    std::vector<TileRange> ranges;
    for (const std::size_t i : tile_class.tiles) {
        const std::uint32_t logical = card.tiles[i].logical;
        // A run grows only while each next tile's logical number is one more than the last. Tiles
        // 5, 6 and 8 give 5–6 and 8.
        if (!ranges.empty() && ranges.back().last + 1 == logical) {
            ranges.back().last = logical;
        } else {
            ranges.push_back({logical, logical});
        }
    }
    return ranges;
}

std::string inspect_command(const CardReading& card, const TileClass& tile_class) {
    std::string command = "exchange_live_state";
    // The device option is added, shell-quoted, only when the card is not the default device.
    if (card.device != vek_command::DEFAULT_DEVICE) {
        command += " --device " + shell_word(card.device);
    }
    // A worker exception takes precedence over a stuck program counter when choosing what to
    // inspect.
    if (tile_class.conditions.has(Condition::WorkerException)) {
        command += " --workers";
    } else if (tile_class.key.stuck_at) {
        command += " --program-counter";
    }
    return fmt::format("{} --tile {}", command, card.tiles[tile_class.representative()].logical);
}

}  // namespace vek_triage
