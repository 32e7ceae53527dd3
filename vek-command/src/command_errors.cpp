#include "vek_command/command_errors.hpp"

#include <fmt/format.h>

#include "vek_session/signals.hpp"

namespace vek_command {

std::string OutputError::debug() const {
    return fmt::format("Output {{ source: {} }}", cause_.debug());
}

std::string Interrupted::message() const {
    return fmt::format("interrupted by {}", vek_session::signal_name(signal_));
}

std::string Interrupted::debug() const {
    return fmt::format("Interrupted({})", signal_);
}

}  // namespace vek_command
