#pragma once

#include <string>
#include <string_view>

// UTF-8 as the Unicode standard defines it: no overlong forms, no surrogates, nothing above
// U+10FFFF. One decoder serves the checks of command-line text and the lossy rendering of paths.
namespace vek_error {

// True when every byte of `text` belongs to a well-formed UTF-8 sequence.
[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

// The bytes as UTF-8 text, each maximal ill-formed sequence replaced by one U+FFFD.
[[nodiscard]] std::string lossy_utf8(std::string_view bytes);

}  // namespace vek_error
