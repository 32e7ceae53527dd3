#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace exchange_live_state {

inline constexpr std::string_view DEFAULT_DEVICE = "/dev/vek0";

// The help screen's width: the most it takes on a wide terminal, and all it takes when standard
// output is not a terminal or the terminal's width is unknown.
inline constexpr std::size_t HELP_WIDTH = 100;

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

// A command line that ends the process instead of yielding Arguments.
struct ExitRequest {
    enum class Kind {
        Help,        // text is the help screen, for standard output
        UsageError,  // text is a diagnostic, for standard error
    };

    Kind kind;
    std::string text;

    [[nodiscard]] int status() const noexcept { return kind == Kind::Help ? 0 : 2; }

    friend bool operator==(const ExitRequest&, const ExitRequest&) = default;
};

// Parses an argument list whose first entry is the program path. The first problem in argument
// order decides the outcome, so a help request before a bad argument is still a help request.
// The help screen is laid out for a terminal `help_width` columns wide. Arguments echoed in a
// diagnostic show their control characters escaped.
[[nodiscard]] std::expected<Arguments, ExitRequest> parse_arguments(
    std::span<const std::string_view> arguments, std::size_t help_width = HELP_WIDTH);

}  // namespace exchange_live_state
