#pragma once

// What changed between an earlier reading of the cards (a snapshot) and a later one: per card,
// the tiles newly flagged or cleared, condition by condition, and the supervisors whose program
// counter moved or stayed the same between the two (a progress check over minutes instead of
// milliseconds). Cards are paired by what identifies them: the PCI address where both readings
// have one, else the device node.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "vek_triage/card_result.hpp"
#include "vek_triage/conditions.hpp"
#include "vek_triage/program.hpp"
#include "vek_triage/provenance.hpp"

namespace vek_triage {

// A tile whose conditions differ between the two readings.
struct TileChange {
    std::size_t index = 0;  // in the cards' tiles
    Conditions before;
    Conditions now;
};

// A supervisor whose every sample was taken in both readings: its last sample in each.
struct CounterComparison {
    std::size_t index = 0;  // in the cards' tiles
    std::uint32_t before = 0;
    std::uint32_t now = 0;

    [[nodiscard]] bool moved() const noexcept { return before != now; }
};

// Two readings of one card, compared.
struct CardComparison {
    std::vector<TileChange> changes;  // in logical order
    // Tiles that gained (lost) each condition, in ALL_CONDITIONS' order.
    std::array<std::size_t, CONDITION_COUNT> newly_flagged{};
    std::array<std::size_t, CONDITION_COUNT> cleared{};
    // Tiles flagged now and not before, and flagged before and not now.
    std::size_t tiles_newly_flagged = 0;
    std::size_t tiles_cleared = 0;
    // Empty when the supervisors were not sampled (--progress) in both readings.
    std::vector<CounterComparison> counters;  // in logical order
};

// How a card of either reading fared in the pairing.
enum class Pairing {
    Compared,      // read both times
    OnlyNow,       // no card of the earlier reading is this one
    OnlyBefore,    // no card read now is this one
    NotReadNow,    // in both, but not read now
    NotReadBefore  // in both, but not read then
};

struct PairedCard {
    Pairing pairing = Pairing::Compared;
    const CardResult* before = nullptr;        // null for OnlyNow
    const CardResult* now = nullptr;           // null for OnlyBefore
    std::optional<CardComparison> comparison;  // for Compared
};

// Pairs the cards of the two readings, in the order read now, then the earlier reading's cards
// that were not read now, and compares each pair. The reason they cannot be compared when they
// share no card, or a card has a different number of tiles.
[[nodiscard]] std::expected<std::vector<PairedCard>, std::string> compare_cards(
    const CardResults& before, const CardResults& now);

// Compares two readings of one card with the same tiles.
[[nodiscard]] CardComparison compare_readings(const CardReading& before, const CardReading& now);

// Where the earlier reading came from, as the outputs name it.
struct EarlierReading {
    std::string file;
    const RunRecord* run = nullptr;
};

// For a person: per card, what changed and which supervisors stayed at one counter.
[[nodiscard]] std::string render_comparison_text(const EarlierReading& earlier,
                                                 const std::vector<PairedCard>& cards,
                                                 const Program* program);

// JSON Lines: the run's object, then per card one change object per changed tile and its
// comparison object.
[[nodiscard]] std::string render_comparison_json(const RunRecord& run,
                                                 const EarlierReading& earlier,
                                                 const std::vector<PairedCard>& cards);

}  // namespace vek_triage
