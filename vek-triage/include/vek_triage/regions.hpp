#pragma once

// Where a set of tiles lies on the card: its connected blocks on the physical grid.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vek_triage/card_reading.hpp"

namespace vek_triage {

// A connected block of tiles (neighbours share a side) and the rows and columns it spans.
struct Region {
    std::uint32_t first_row = 0;
    std::uint32_t last_row = 0;
    std::uint32_t first_column = 0;
    std::uint32_t last_column = 0;
    std::size_t tiles = 0;  // fewer than the rectangle holds when the block is not a rectangle

    [[nodiscard]] std::size_t area() const noexcept {
        return std::size_t{last_row - first_row + 1} * (last_column - first_column + 1);
    }
    friend bool operator==(const Region&, const Region&) = default;
};

// The regions of every group at once: `group_of[i]` names the group of card.tiles[i]. Returns
// each group's regions, in the order of their first tile row by row. Linear in the tiles.
[[nodiscard]] std::vector<std::vector<Region>> regions_of_groups(const CardReading& card,
                                                                 std::span<const std::size_t> group_of,
                                                                 std::size_t groups);

}  // namespace vek_triage
