#pragma once

// Texts as each output format must quote them. The device path and the driver's messages are
// the only texts of a run that do not come from the program itself.

#include <string>
#include <string_view>

namespace vek_triage {

// A JSON string literal, quotes included: quote, backslash and control characters escaped.
[[nodiscard]] std::string json_string(std::string_view text);
// XML character data or an attribute value: &, <, >, " and ' as entities, and control
// characters other than tab and newline (which XML cannot carry) as U+FFFD.
[[nodiscard]] std::string xml_text(std::string_view text);
// An OpenMetrics label value, quotes included: backslash, quote and newline escaped.
[[nodiscard]] std::string label_value(std::string_view text);

}  // namespace vek_triage
