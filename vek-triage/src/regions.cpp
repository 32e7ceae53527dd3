/*
 * Splits the card's tile grid into 4-connected regions of tiles that share a group, and returns
 * each group's regions with a tile count and bounding rows and columns. Tiles are placed by
 * physical index in a rows × MAP_COLUMNS grid, and a flood fill with an explicit stack grows one
 * region from each cell not yet taken. group_of[i] is tile i's group and must be below groups.
 */
#include "vek_triage/regions.hpp"

#include <algorithm>
#include <limits>

namespace vek_triage {

std::vector<std::vector<Region>> regions_of_groups(const CardReading& card,
                                                   std::span<const std::size_t> group_of,
                                                   std::size_t groups) {
    // Marks grid cells that hold no tile.
    constexpr std::size_t NO_TILE = std::numeric_limits<std::size_t>::max();
    const std::uint32_t rows = card.map_rows();
    const std::size_t cells = std::size_t{rows} * MAP_COLUMNS;
    // The group of the tile at each place of the grid, and whether a region took it yet.
    std::vector<std::size_t> grid(cells, NO_TILE);
    for (std::size_t i = 0; i < card.tiles.size(); ++i) {
        // Tiles whose physical index falls outside the grid are left out; when two tiles share a
        // place, the later tile's group wins.
        if (card.tiles[i].physical < cells) {
            grid[card.tiles[i].physical] = group_of[i];
        }
    }
    std::vector<bool> taken(cells, false);
    std::vector<std::vector<Region>> regions(groups);
    std::vector<std::size_t> pending;
    // The scan is row-major, so each group's regions are listed in the order of their first cell.
    for (std::size_t start = 0; start < cells; ++start) {
        if (grid[start] == NO_TILE || taken[start]) {
            continue;
        }
        const std::size_t group = grid[start];
        const auto start_row = static_cast<std::uint32_t>(start / MAP_COLUMNS);
        const auto start_column = static_cast<std::uint32_t>(start % MAP_COLUMNS);
        Region region{start_row, start_row, start_column, start_column, 0};
        // Cells are marked when pushed, not when popped, so each enters the stack at most once.
        taken[start] = true;
        pending.assign(1, start);
        while (!pending.empty()) {
            const std::size_t place = pending.back();
            pending.pop_back();
            const auto row = static_cast<std::uint32_t>(place / MAP_COLUMNS);
            const auto column = static_cast<std::uint32_t>(place % MAP_COLUMNS);
            ++region.tiles;
            region.first_row = std::min(region.first_row, row);
            region.last_row = std::max(region.last_row, row);
            region.first_column = std::min(region.first_column, column);
            region.last_column = std::max(region.last_column, column);
            const auto visit = [&](std::size_t next) {
                if (grid[next] == group && !taken[next]) {
                    taken[next] = true;
                    pending.push_back(next);
                }
            };
            // Edge checks keep the neighbours inside the grid; without the column checks, place -
            // 1 at column 0 would wrap to the last cell of the row above.
            if (row > 0) {
                visit(place - MAP_COLUMNS);
            }
            if (row + 1 < rows) {
                visit(place + MAP_COLUMNS);
            }
            if (column > 0) {
                visit(place - 1);
            }
            if (column + 1 < MAP_COLUMNS) {
                visit(place + 1);
            }
        }
        // Only complete regions are appended, under the group of their starting cell.
        regions[group].push_back(region);
    }
    return regions;
}

}  // namespace vek_triage
