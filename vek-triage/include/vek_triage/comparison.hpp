#pragma once

// What changed between an earlier reading of a card and a later one: the tiles that were newly
// flagged or cleared, condition by condition, and the supervisors whose program counter moved
// or stayed the same between the two (a progress check over minutes instead of milliseconds).

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "vek_triage/card_reading.hpp"
#include "vek_triage/conditions.hpp"
#include "vek_triage/provenance.hpp"

namespace vek_triage {

// A tile whose conditions differ between the two readings.
struct TileChange {
    std::uint16_t logical = 0;
    Conditions before;
    Conditions now;
};

// A supervisor whose program counter was sampled in both readings: its last sample in each.
struct CounterComparison {
    std::uint16_t logical = 0;
    std::uint32_t before = 0;
    std::uint32_t now = 0;

    [[nodiscard]] bool moved() const noexcept { return before != now; }
};

struct Comparison {
    std::vector<TileChange> changes;  // in logical order
    // Tiles that gained (lost) each condition, by ALL_CONDITIONS' order.
    std::array<std::size_t, CONDITION_COUNT> newly_flagged{};
    std::array<std::size_t, CONDITION_COUNT> cleared{};
    // Tiles flagged now and not before, and flagged before and not now.
    std::size_t tiles_newly_flagged = 0;
    std::size_t tiles_cleared = 0;
    std::vector<CounterComparison> counters;  // in logical order
};

// Whether two readings are of the same card: the same identity where the kernel gave one, else
// the same device path. Gives the reason when they are not.
[[nodiscard]] std::optional<std::string> different_cards(const CardReading& before,
                                                         const CardReading& now);

// Compares two readings of the same card with the same number of tiles.
[[nodiscard]] Comparison compare_readings(const CardReading& before, const CardReading& now);

// For a person: what changed, then the changed tiles and the supervisors that stayed.
[[nodiscard]] std::string render_comparison_text(const RunRecord& before_run,
                                                 const RunRecord& now_run, const CardReading& now,
                                                 const Comparison& comparison,
                                                 const std::string& before_file);

// JSON Lines: the current run's object, one change object per changed tile, then the comparison
// summary.
[[nodiscard]] std::string render_comparison_json(const RunRecord& before_run,
                                                 const RunRecord& now_run, const CardReading& now,
                                                 const Comparison& comparison,
                                                 const std::string& before_file);

}  // namespace vek_triage
