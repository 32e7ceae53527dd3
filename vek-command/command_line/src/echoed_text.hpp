#pragma once

#include <string>
#include <string_view>

namespace vek_command {

// A user's text made safe to echo to a terminal: each control character (C0, DEL and C1, which
// some terminals obey even in UTF-8 text) is shown as `\u{XX}`, its code point in lower-case
// hexadecimal; everything else is kept as it is. `text` must be valid UTF-8.
[[nodiscard]] std::string escape_controls(std::string_view text);

}  // namespace vek_command
