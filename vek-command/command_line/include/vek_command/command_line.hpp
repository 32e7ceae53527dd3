#pragma once

// The command-line conventions every command of the project keeps: long options only (and -h),
// a value as the next argument or after '=', each option at most once unless it repeats, no
// positional arguments, strict decimal numbers, a help screen laid out for the terminal's width,
// and diagnostics that name the problem, offer a tip on what may have been meant, show the usage
// line and point to --help. Arguments echoed in a diagnostic show their control characters
// escaped.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vek_command {

// One option as the help screen shows it.
struct OptionSpec {
    std::string_view short_name;  // empty when the option has no single-letter form
    std::string_view long_name;
    std::string_view value_name;  // empty for a switch
    std::string_view help;
    bool repeatable;
};

// The card's device node unless --device names another.
inline constexpr std::string_view DEFAULT_DEVICE = "/dev/vek0";

// The options every command that reads a card has: the first and the last of its help screen.
inline constexpr OptionSpec DEVICE_OPTION = {"", "device", "DEVICE", "[default: /dev/vek0]", false};
inline constexpr OptionSpec HELP_OPTION = {"h", "help", "", "Print help", false};

// The help screen's width: the most it takes on a wide terminal, and all it takes when standard
// output is not a terminal or the terminal's width is unknown.
inline constexpr std::size_t HELP_WIDTH = 100;

// What a command's parser needs to know of it. The option whose long name is "help" asks for
// the help screen.
struct CommandSpec {
    std::string_view command_name;  // stands in when the program path gives no usable file name
    std::string_view about;         // the help screen's first line
    std::span<const OptionSpec> options;  // in help-screen order
};

// A command line that ends the process instead of yielding the command's arguments.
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

// Takes one option of the command line, in command-line order: its index in the command's option
// table and its value (empty for a switch). A refused value gives the diagnostic's message.
using OptionHandler =
    std::function<std::expected<void, std::string>(std::size_t option, std::string_view value)>;

// Reads an argument list whose first entry is the program path, handing every option to
// `handle`. The first problem in argument order decides the outcome, so a help request before a
// bad argument is still a help request. The help screen is laid out for a terminal `help_width`
// columns wide.
[[nodiscard]] std::expected<void, ExitRequest> parse_command_line(
    const CommandSpec& command, std::span<const std::string_view> arguments,
    const OptionHandler& handle, std::size_t help_width = HELP_WIDTH);

// The diagnostic for a problem found after the options were read, such as two that conflict.
[[nodiscard]] ExitRequest usage_error(const CommandSpec& command,
                                      std::span<const std::string_view> arguments,
                                      std::string_view message);

// The option as the help screen shows it: "--tile <TILE>" or "--workers".
[[nodiscard]] std::string shown(const OptionSpec& option);

// The message for a value the option refuses: "invalid value 'abc' for '--tile <TILE>': ...",
// the value's control characters escaped.
[[nodiscard]] std::string invalid_value(const OptionSpec& option, std::string_view value,
                                        std::string_view reason);

// Reads a signed 64-bit decimal integer: an optional sign, then decimal digits only. On failure
// gives the reason, found scanning from the left.
[[nodiscard]] std::expected<std::int64_t, std::string_view> parse_decimal_i64(
    std::string_view text);

// An option's decimal value within low..=high, or the diagnostic's message:
// "invalid value '70000' for '--tile <TILE>': 70000 is not in 0..=65535".
[[nodiscard]] std::expected<std::int64_t, std::string> decimal_option(const OptionSpec& option,
                                                                      std::string_view value,
                                                                      std::int64_t low,
                                                                      std::int64_t high);

// The process's arguments as views.
[[nodiscard]] std::vector<std::string_view> argument_list(int argc, char** argv);

// The width of the terminal on the descriptor, or HELP_WIDTH when it is not a terminal or does
// not know its width.
[[nodiscard]] std::size_t terminal_width(int descriptor);

}  // namespace vek_command
