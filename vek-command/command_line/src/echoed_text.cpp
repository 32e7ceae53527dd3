#include "echoed_text.hpp"

namespace vek_command {

namespace {

// UTF-8 encodes U+0080..U+009F as 0xC2 followed by the code point's own byte.
constexpr unsigned char C1_LEAD = 0xC2;
constexpr unsigned char C1_FIRST = 0x80;
constexpr unsigned char C1_LAST = 0x9F;
constexpr unsigned char DELETE = 0x7F;
constexpr unsigned char SPACE = 0x20;

// Appends `\u{XX}` for a code point below U+0100, without leading zeros.
void append_escaped(std::string& out, unsigned char code_point) {
    constexpr std::string_view DIGITS = "0123456789abcdef";
    out += "\\u{";
    if (code_point >= 0x10) {
        out += DIGITS[code_point >> 4];
    }
    out += DIGITS[code_point & 0x0F];
    out += '}';
}

}  // namespace

std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < SPACE || byte == DELETE) {
            append_escaped(out, byte);
        } else if (byte == C1_LEAD && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= C1_FIRST &&
                   static_cast<unsigned char>(text[i + 1]) <= C1_LAST) {
            append_escaped(out, static_cast<unsigned char>(text[++i]));
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace vek_command
