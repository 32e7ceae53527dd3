#pragma once

// What the outputs render besides the card reading itself: the counts, the classes of tiles
// alike, and the program's names for counters. Decided from the reading alone, so that it is
// the same whether the reading comes from a walk or from elsewhere; it reads no register.

#include <vector>

#include "vek_triage/card_reading.hpp"
#include "vek_triage/card_summary.hpp"
#include "vek_triage/classes.hpp"

namespace vek_triage {

class Program;

struct CardAnalysis {
    CardSummary summary;
    std::vector<TileClass> classes;  // largest first
    // The tile program's names and lines for counters, when one was given.
    const Program* program = nullptr;

    [[nodiscard]] std::size_t outliers() const noexcept {
        std::size_t count = 0;
        for (const TileClass& tile_class : classes) {
            count += tile_class.outlier ? 1 : 0;
        }
        return count;
    }
};

[[nodiscard]] CardAnalysis analyse(const CardReading& card, const Program* program = nullptr);

}  // namespace vek_triage
