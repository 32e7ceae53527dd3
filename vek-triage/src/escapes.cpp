/*
 * Quotes text for the three output formats. JSON quoting goes through the JSON library's
 * serialiser. XML and OpenMetrics label values are escaped byte by byte, so multi-byte UTF-8
 * sequences pass through unchanged.
 */
#include "escapes.hpp"

#include "json_text.hpp"

#include <fmt/format.h>

namespace vek_triage {

std::string json_string(std::string_view text) {
    return json_line(Json(std::string(text)));
}

std::string xml_text(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '\t':
            case '\n':
                out += c;
                break;
            default:
                // Carriage return and every other byte below 0x20, apart from tab and newline,
                // become the UTF-8 bytes of U+FFFD. DEL and bytes of 0x80 and above are kept as
                // they are.
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\xEF\xBF\xBD";
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// Only backslash, quote and newline are escaped. Every other byte, control characters included, is
// copied as it is.
std::string label_value(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    out += '"';
    return out;
}

}  // namespace vek_triage
