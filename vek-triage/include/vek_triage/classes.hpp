#pragma once

// Tiles that behave alike: the card's tiles grouped into classes of equal condition, so that a
// person looks at one representative of each class instead of at every tile.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vek_triage/card_reading.hpp"
#include "vek_triage/conditions.hpp"
#include "vek_triage/regions.hpp"

namespace vek_triage {

inline constexpr std::size_t EXCEPTION_CODES = 16;

// What the tiles of one class share. Tiles whose supervisor moved share "progressing" whatever
// their counters were, so that the healthy running tiles make one class; tiles whose supervisor
// stood still share the counter it stood at.
struct ClassKey {
    std::optional<std::uint32_t> supervisor;  // the supervisor's state, when the status was read
    std::uint8_t receive_error = 0;           // its code; 0 when none or not read
    bool exchange_state = false;              // an exchange word is not zero
    std::optional<bool> progressing;          // known when every sample was taken
    std::optional<std::uint32_t> stuck_at;    // the counter of a supervisor that did not move
    std::bitset<EXCEPTION_CODES> worker_exceptions;  // by code, of any worker
    std::optional<std::string> unreadable;           // the failed read and its error

    friend bool operator==(const ClassKey&, const ClassKey&) = default;
};

[[nodiscard]] ClassKey class_key(const CardReading& card, const TileReading& tile);

struct TileClass {
    ClassKey key;
    Conditions conditions;
    std::vector<std::size_t> tiles;  // indexes into CardReading::tiles, in logical order
    std::vector<Region> regions;
    // A class of few tiles beside a far larger one (see mark_outliers).
    bool outlier = false;

    [[nodiscard]] std::size_t representative() const noexcept { return tiles.front(); }
};

// The card's classes, largest first (equal sizes by their first tile). Linear in the tiles.
[[nodiscard]] std::vector<TileClass> classes_of(const CardReading& card);

// The logical numbers of the tiles as ranges of consecutive numbers, each first and last.
struct TileRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    friend bool operator==(const TileRange&, const TileRange&) = default;
};
[[nodiscard]] std::vector<TileRange> logical_ranges(const CardReading& card,
                                                    const TileClass& tile_class);

// The command that shows a class's representative tile further: the tool's worker report for a
// worker exception, its program counter for a supervisor that did not move, else its exchange
// report.
[[nodiscard]] std::string inspect_command(const CardReading& card, const TileClass& tile_class);

}  // namespace vek_triage
