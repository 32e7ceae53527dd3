/*
 * Formats an OutputError for debugging, showing the cause it wraps in its own debug form.
 */
#include "vek_command/command_errors.hpp"

#include <fmt/format.h>

namespace vek_command {

std::string OutputError::debug() const {
    return fmt::format("Output {{ source: {} }}", cause_.debug());
}

}  // namespace vek_command
