#pragma once

// What a run of the tool must print and may meet, worked out from the card's tiles as the run
// finds them (the card as loaded, which the state file keeps beside the live card, or the card as
// an earlier run left it) and the arguments. Independent of the tool's code: the selection rule
// and the names are written out here again, the line formats are the tests' expected texts.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "random_card.hpp"
#include "vek_sim/card.hpp"

namespace exchange_live_state::fault_runs {

// One tile of the walk.
struct TileExpectation {
    std::uint16_t logical = 0;
    std::uint16_t physical = 0;
    // The tool visits it with register reads and instructions, and prints `lines` unless the
    // run ends at or before it.
    bool reported = false;
    std::vector<std::string> lines;
    // Faults that can end the run during the visit.
    bool may_time_out_stopping = false;
    bool may_time_out_instruction = false;
    std::optional<std::uint32_t> failing_status;  // an instruction of the visit fails with it
    bool must_fail = false;                       // the visit cannot succeed

    [[nodiscard]] bool may_fail() const {
        return reported &&
               (may_time_out_stopping || may_time_out_instruction || failing_status || must_fail);
    }
};

struct RunExpectation {
    std::vector<TileExpectation> tiles;  // the walk in order: the listed tiles, or all of them

    [[nodiscard]] bool may_fail() const;
    [[nodiscard]] bool must_fail() const;  // some reported tile cannot succeed
    [[nodiscard]] std::vector<std::string> all_lines() const;
    [[nodiscard]] const TileExpectation* find(std::uint16_t logical) const;
};

// The logical tiles the tool walks, in order: the listed ones on the card, or all of them.
std::vector<std::uint16_t> walked_tiles(const ToolRequest& request);

// `tiles` are the card's live tiles (its tile count of them) as the run finds them. Faults that
// count accesses from the load (the Nth instruction, a stall after the Nth reading) count on from
// what the tiles' counters say earlier runs used.
RunExpectation expect_run(std::span<const vek_sim::TileSlot> tiles, const ToolRequest& request);

// The card's tiles as it was loaded.
std::span<const vek_sim::TileSlot> loaded_tiles(const vek_sim::Card& card);
// The card's tiles as they are now.
std::span<const vek_sim::TileSlot> live_tiles(const vek_sim::Card& card);

}  // namespace exchange_live_state::fault_runs
