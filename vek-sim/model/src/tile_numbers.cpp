/*
 * Converts between logical tile numbers and physical positions on a grid of 23 rows with 64 slots
 * per row, and builds labels that show both numbers. Logical numbers come in pairs, one per lane.
 * The pairs run down the rows of one block and then up the rows of the next, so the path winds
 * through the columns. q720_logical_tile undoes q720_physical_tile.
 */
#include "vek_sim/tile_numbers.hpp"

#include <fmt/format.h>

namespace vek_sim {
namespace {

constexpr std::uint32_t ROWS = 23;
constexpr std::uint32_t TILES_PER_ROW = 64;
constexpr std::uint32_t COLUMNS_PER_GROUP = 4;  // two blocks, two lanes each

}  // namespace

// Example with logical 47: the pair is 23 and the lane is 1, so the block is 1 and the step is 0.
// Block 1 runs upwards, so the row is 22. The column is 0*4+1+1*2=3, so the physical tile is
// 22*64+3=1411.
std::uint32_t q720_physical_tile(std::uint32_t logical) {
    const std::uint32_t pair = logical / 2;
    const std::uint32_t lane = logical % 2;
    const std::uint32_t block = pair / ROWS;
    const std::uint32_t step = pair % ROWS;
    const bool upwards = block % 2 == 1;
    const std::uint32_t row = upwards ? ROWS - 1 - step : step;
    const std::uint32_t column = block / 2 * COLUMNS_PER_GROUP + block % 2 + lane * 2;
    return row * TILES_PER_ROW + column;
}

std::optional<std::uint32_t> q720_logical_tile(std::uint32_t physical) {
    if (physical >= Q720_TILE_COUNT) {
        return std::nullopt;
    }
    const std::uint32_t row = physical / TILES_PER_ROW;
    const std::uint32_t column = physical % TILES_PER_ROW;
    // Reverses the example: 1411 gives row 22 and column 3. The lane is 3%4/2=1 and the block is
    // 0+3%2=1, which runs upwards, so the step is 0. The result is (23+0)*2+1=47.
    const std::uint32_t lane = column % COLUMNS_PER_GROUP / 2;
    const std::uint32_t block = column / COLUMNS_PER_GROUP * 2 + column % 2;
    const bool upwards = block % 2 == 1;
    const std::uint32_t step = upwards ? ROWS - 1 - row : row;
    return (block * ROWS + step) * 2 + lane;
}

std::string tile_label(std::uint32_t physical) {
    if (const auto logical = q720_logical_tile(physical)) {
        return fmt::format("tile {} (logical {})", physical, *logical);
    }
    return fmt::format("tile {}", physical);
}

}  // namespace vek_sim
