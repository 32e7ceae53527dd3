#pragma once

// Which classes stand out: few tiles that differ from a large class.

#include <cstddef>
#include <span>

#include "vek_triage/classes.hpp"

namespace vek_triage {

// A class is an outlier when the largest class holds at least OUTLIER_RATIO times its tiles:
// on a card where most tiles run alike, the few that do something else.
inline constexpr std::size_t OUTLIER_RATIO = 10;

// Sets `outlier` on each class (largest first, as classes_of gives them).
void mark_outliers(std::span<TileClass> classes) noexcept;

}  // namespace vek_triage
