#include "vek_command/command_errors.hpp"

#include <fmt/format.h>

#include <csignal>

namespace vek_command {

std::string OutputError::debug() const {
    return fmt::format("Output {{ source: {} }}", cause_.debug());
}

namespace {
const char* signal_name(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return nullptr;
    }
}
}  // namespace

std::string Interrupted::message() const {
    if (const char* name = signal_name(signal_)) {
        return fmt::format("interrupted by {}", name);
    }
    return fmt::format("interrupted by signal {}", signal_);
}

std::string Interrupted::debug() const {
    return fmt::format("Interrupted({})", signal_);
}

}  // namespace vek_command
