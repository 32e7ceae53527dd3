#pragma once

// Logical and physical tile numbers of the q720 card. The card's registers are addressed by
// physical tile; the tool takes logical ones. This is the simulated card's own copy of the
// mapping, kept apart from the tool's for the same reason as its register map: a mistake on
// either side then shows up as a failing test instead of being mirrored.

#include <cstdint>
#include <optional>
#include <string>

namespace vek_sim {

inline constexpr std::uint32_t Q720_TILE_COUNT = 1472;

// Logical tiles are numbered by pairs that share a row; blocks of 23 pairs run down and up the
// card in turn, two blocks to a group of four columns. `logical` must be below Q720_TILE_COUNT.
std::uint32_t q720_physical_tile(std::uint32_t logical);
// The inverse: the logical number of a physical tile, nothing for a tile beyond the q720's.
std::optional<std::uint32_t> q720_logical_tile(std::uint32_t physical);

// "tile 130 (logical 5)", or "tile 1500" for a tile that has no logical number.
std::string tile_label(std::uint32_t physical);

}  // namespace vek_sim
