#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vek_command {

// The candidate most like `word`, when one is alike enough to suggest: Jaro similarity above
// 0.7 over characters, ASCII letters compared without case; of equally similar candidates the
// earliest. `word` must be valid UTF-8.
[[nodiscard]] std::optional<std::string_view> most_similar(
    std::string_view word, std::span<const std::string_view> candidates);

}  // namespace vek_command
