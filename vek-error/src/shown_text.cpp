/*
 * Escapes outside text for display: lossy_utf8 first makes it valid UTF-8, then each C0, DEL or
 * two-byte C1 character is replaced by a hex escape, and all other bytes are copied.
 */
#include "vek_error/shown_text.hpp"

#include "vek_error/utf8.hpp"

namespace vek_error {

namespace {

// UTF-8 encodes U+0080..U+009F as 0xC2 followed by the code point's own byte.
constexpr unsigned char C1_LEAD = 0xC2;
// Second-byte range for the C1 controls U+0080..U+009F.
constexpr unsigned char C1_FIRST = 0x80;
constexpr unsigned char C1_LAST = 0x9F;
constexpr unsigned char DELETE = 0x7F;
constexpr unsigned char SPACE = 0x20;

}  // namespace

void append_control_escape(std::string& out, unsigned char code_point) {
    constexpr std::string_view DIGITS = "0123456789abcdef";
    out += "\\u{";
    if (code_point >= 0x10) {
        out += DIGITS[code_point >> 4];
    }
    out += DIGITS[code_point & 0x0F];
    out += '}';
}

std::string shown_text(std::string_view text) {
    // Repairing first matters. It means each 0xC2 left is a real lead byte, and a lone C1 byte has
    // already become U+FFFD instead of being escaped.
    const std::string valid = lossy_utf8(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto byte = static_cast<unsigned char>(valid[i]);
        if (byte < SPACE || byte == DELETE) {
            append_control_escape(out, byte);
        } else if (byte == C1_LEAD && i + 1 < valid.size() &&
                   static_cast<unsigned char>(valid[i + 1]) >= C1_FIRST &&
                   static_cast<unsigned char>(valid[i + 1]) <= C1_LAST) {
            append_control_escape(out, static_cast<unsigned char>(valid[++i]));
        } else {
            // Multibyte characters, including U+00A0 (C2 A0), are copied one byte at a time
            // unchanged.
            out += valid[i];
        }
    }
    return out;
}

}  // namespace vek_error
