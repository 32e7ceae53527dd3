#pragma once

// The one escaper for text from outside that a message shows to a person (a command-line
// argument, a program name, a device or file path): it can neither move the terminal's cursor
// nor retitle its window, whatever it holds.

#include <string>
#include <string_view>

namespace vek_error {

// `text` as a message shows it: invalid UTF-8 replaced by U+FFFD, and each control character
// (C0, DEL, and C1, which some terminals obey even in UTF-8 text) written `\u{XX}`, its code
// point in lower-case hexadecimal without leading zeros; everything else kept as it is.
[[nodiscard]] std::string shown_text(std::string_view text);

// Appends the escape of one control character's code point (below U+0100) as shown_text writes
// it. quoted (error.hpp), the debug forms' quoting, escapes its control characters with it too.
void append_control_escape(std::string& out, unsigned char code_point);

}  // namespace vek_error
