/*
 * Writes a JSON value compactly on one line and replaces bytes that are not UTF-8.
 */
#include "json_text.hpp"

namespace vek_triage {

std::string json_line(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vek_triage
