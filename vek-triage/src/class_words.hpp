#pragma once

// A class of tiles and a program counter in words, as the text report and the SVG map's class
// list tell them.

#include <cstdint>
#include <string>
#include <vector>

#include "vek_triage/analysis.hpp"

namespace vek_triage {

// "0x0002c4a0", then " wait_at_barrier+0x20 (barrier.c:31)" with a program that names it.
[[nodiscard]] std::string pc_text(std::uint32_t pc, const Program* program);

// "480–485, 526–529, 531"
[[nodiscard]] std::vector<std::string> range_words(const CardReading& card,
                                                   const TileClass& tile_class);
// "480–485", "526–529", "531" of logical numbers in ascending order.
[[nodiscard]] std::vector<std::string> logical_range_words(
    const std::vector<std::uint16_t>& ascending);
// "rows 10–12, columns 20–23 (11 of 12)", one per region.
[[nodiscard]] std::vector<std::string> region_words(const TileClass& tile_class);

// What the class's tiles share, the condition the map draws them by first, then the others by
// precedence, then their supervisor: {"not progressing at 0x0002c4a0 ...", "supervisor running"}.
[[nodiscard]] std::vector<std::string> class_phrases(const CardAnalysis& analysis,
                                                     const TileClass& tile_class);

// "11 tiles, outlier"
[[nodiscard]] std::string class_size(const TileClass& tile_class);

// "6 classes of tiles alike, largest first (5 outliers)"
[[nodiscard]] std::string classes_heading(const CardAnalysis& analysis);

// Counts the columns a UTF-8 text takes (one per character).
[[nodiscard]] std::size_t columns_of(std::string_view text) noexcept;

}  // namespace vek_triage
