#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vek_command/command_line.hpp"

namespace exchange_live_state {

using vek_command::DEFAULT_DEVICE;
using vek_command::HELP_WIDTH;

// The tool's command line.
struct Arguments {
    // Path of the device node to open.
    std::string device{DEFAULT_DEVICE};
    // Logical tiles given with --tile, in command-line order, duplicates kept.
    std::vector<std::uint16_t> tile;
    // --program-counter: also read the supervisor's program counter.
    bool program_counter = false;
    // --workers: print the worker report instead of the supervisor report.
    bool workers = false;

    // Parses the process's command line. A help request prints the help screen on standard
    // output, laid out for its width when it is a terminal, and exits with status 0; a
    // command-line error prints a diagnostic on standard error and exits with status 2.
    [[nodiscard]] static Arguments parse(int argc, char** argv);

    friend bool operator==(const Arguments&, const Arguments&) = default;
};

using vek_command::ExitRequest;

// Parses an argument list whose first entry is the program path. The first problem in argument
// order decides the outcome, so a help request before a bad argument is still a help request.
// The help screen is laid out for a terminal `help_width` columns wide. Arguments echoed in a
// diagnostic show their control characters escaped.
[[nodiscard]] std::expected<Arguments, ExitRequest> parse_arguments(
    std::span<const std::string_view> arguments, std::size_t help_width = HELP_WIDTH);

}  // namespace exchange_live_state
