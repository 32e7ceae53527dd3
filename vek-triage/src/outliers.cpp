/*
 * Sets each tile class's outlier flag when its tile count times OUTLIER_RATIO is at most the tile
 * count of the first class in the span.
 */
#include "vek_triage/outliers.hpp"

namespace vek_triage {

void mark_outliers(std::span<TileClass> classes) noexcept {
    if (classes.empty()) {
        return;
    }
    const std::size_t largest = classes.front().tiles.size();
    for (TileClass& tile_class : classes) {
        tile_class.outlier = tile_class.tiles.size() * OUTLIER_RATIO <= largest;
    }
}

}  // namespace vek_triage
