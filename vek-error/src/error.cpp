/*
 * Builds the quoted debug rendering of text, escaping quotes, backslashes and control bytes.
 */
#include "vek_error/error.hpp"

#include "vek_error/shown_text.hpp"

namespace vek_error {

// Reserving size + 2 covers the two quotes; each escape grows the string past that.
std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default: {
                const auto byte = static_cast<unsigned char>(c);
                if (byte < 0x20 || byte == 0x7f) {
                    append_control_escape(out, byte);
                } else {
                    out.push_back(c);
                }
            }
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace vek_error
