/*
 * Parses a command's arguments against the option table of its CommandSpec, calling the handler
 * once for each option it accepts, in the order given. Help requests and usage mistakes become an
 * ExitRequest, and exit_with prints it and ends the process. A long option takes its value either
 * attached after "=" or as the next argument, and the short form works only for help. Every error
 * names the option as shown() renders it and ends with a usage line under the program's file name.
 * parse_decimal_i64 and decimal_option let handlers check numbers with the same kind of message.
 */
#include "vek_command/command_line.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "vek_error/utf8.hpp"

namespace vek_command {

namespace {

// Widest line, with bytes counted as columns, that append_wrapped lets help text reach; a single
// word longer than the room left still goes out whole on a line of its own.
constexpr std::size_t HELP_WIDTH = 100;

// Linear search by long name in table order, so when two entries share a name the first one hides
// the second.
const OptionSpec* find_long(const CommandSpec& command, std::string_view name) {
    for (const auto& option : command.options) {
        if (option.long_name == name) {
            return &option;
        }
    }
    return nullptr;
}

// Options without a short form are skipped, so an empty name never matches them.
const OptionSpec* find_short(const CommandSpec& command, std::string_view name) {
    for (const auto& option : command.options) {
        if (!option.short_name.empty() && option.short_name == name) {
            return &option;
        }
    }
    return nullptr;
}

// Help is recognised by its long name alone, whatever its short form is.
bool is_help(const OptionSpec& option) {
    return option.long_name == "help";
}

// The file name the program was started under, or the command name when there is none.
std::string program_name(const CommandSpec& command, std::span<const std::string_view> arguments) {
    // With no argument zero there is no path to take a name from.
    if (arguments.empty()) {
        return std::string(command.command_name);
    }
    std::string_view path = arguments.front();
    // Trailing slashes go first, so "/opt/tool/" yields "tool" rather than an empty last
    // component.
    while (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // A name that cannot stand in a message (empty, a directory reference, or not UTF-8) gives way
    // to the command name.
    if (name.empty() || name == "." || name == ".." || !vek_error::is_valid_utf8(name)) {
        return std::string(command.command_name);
    }
    return std::string(name);
}

std::string usage_line(std::string_view program) {
    return fmt::format("Usage: {} [OPTIONS]\n", program);
}

// Appends text word by word, breaking lines so that none exceeds HELP_WIDTH columns, and
// indenting continuation lines to the help column.
void append_wrapped(std::string& out, std::string_view text, std::size_t column) {
    // Counting starts at the help column, because the label and its padding already fill that much
    // of the first line.
    std::size_t line_length = column;
    bool first_word = true;
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view{} : text.substr(space + 1);
        // A break comes only before a word that is not first on its line: with the column at 19, a
        // line at 95 and a 6-byte word gives 95 + 1 + 6 = 102 > 100, so the word starts a new line
        // indented by 19 spaces.
        if (!first_word && line_length + 1 + word.size() > HELP_WIDTH) {
            out += '\n';
            out.append(column, ' ');
            line_length = column;
            // Reset so that the moved word gets no separating space after the indentation.
            first_word = true;
        }
        if (!first_word) {
            out += ' ';
            ++line_length;
        }
        out += word;
        line_length += word.size();
        first_word = false;
    }
}

std::string help_text(const CommandSpec& command, std::string_view program) {
    std::vector<std::string> labels;
    std::size_t label_width = 0;
    for (const auto& option : command.options) {
        // Options without a short form get six spaces, the width of "  -h, ", so every long name
        // starts in the same column.
        std::string label =
            option.short_name.empty() ? "      " : fmt::format("  -{}, ", option.short_name);
        label += shown(option);
        label_width = std::max(label_width, label.size());
        labels.push_back(std::move(label));
    }
    // Help text starts two columns past the widest label: labels of 12 and 17 bytes put it at
    // column 19, so the padding at each row is never negative.
    const std::size_t help_column = label_width + 2;

    // The about text, a blank line, the usage line (which ends in its own newline), a blank line,
    // then one row per option in table order.
    std::string out = fmt::format("{}\n\n{}\nOptions:\n", command.about, usage_line(program));
    for (std::size_t i = 0; i < command.options.size(); ++i) {
        out += labels[i];
        out.append(help_column - labels[i].size(), ' ');
        append_wrapped(out, command.options[i].help, help_column);
        out += '\n';
    }
    return out;
}

std::string unexpected_argument(std::string_view argument) {
    return fmt::format("unexpected argument '{}' found", argument);
}

}  // namespace

// "--name" for a flag, "--name <VALUE>" for an option that takes a value, as every message and
// help row shows it.
std::string shown(const OptionSpec& option) {
    if (option.value_name.empty()) {
        return fmt::format("--{}", option.long_name);
    }
    return fmt::format("--{} <{}>", option.long_name, option.value_name);
}

std::string invalid_value(const OptionSpec& option, std::string_view value,
                          std::string_view reason) {
    return fmt::format("invalid value '{}' for '{}': {}", value, shown(option), reason);
}

// The message, a blank line, the usage line under the program's file name, a blank line, then a
// pointer to --help.
ExitRequest usage_error(const CommandSpec& command, std::span<const std::string_view> arguments,
                        std::string_view message) {
    return ExitRequest{
        ExitRequest::Kind::UsageError,
        fmt::format("error: {}\n\n{}\nFor more information, try '--help'.\n", message,
                    usage_line(program_name(command, arguments))),
    };
}

// Accepts one optional sign followed by decimal digits only: no spaces, no base prefix, no unit;
// leading zeros are fine ("070" is 70), and each error is one fixed string.
std::expected<std::int64_t, std::string_view> parse_decimal_i64(std::string_view text) {
    constexpr std::string_view INVALID_DIGIT = "invalid digit found in string";
    if (text.empty()) {
        return std::unexpected(std::string_view{"cannot parse integer from empty string"});
    }
    // The sign is noted before it is stripped; "-0" comes out as 0.
    const bool negative = text.front() == '-';
    if (text.front() == '+' || text.front() == '-') {
        text.remove_prefix(1);
        // A sign with nothing after it counts as a bad digit, not as an empty string.
        if (text.empty()) {
            return std::unexpected(INVALID_DIGIT);
        }
    }
    std::int64_t value = 0;
    for (const char c : text) {
        // Digits are checked and accumulated left to right, so whichever comes first, a bad
        // character or an overflow, decides the error.
        if (c < '0' || c > '9') {
            return std::unexpected(INVALID_DIGIT);
        }
        const std::int64_t digit = c - '0';
        // Negative numbers accumulate downwards so that the most negative value fits.
        const bool overflow = __builtin_mul_overflow(value, 10, &value) ||
                              (negative ? __builtin_sub_overflow(value, digit, &value)
                                        : __builtin_add_overflow(value, digit, &value));
        // For "-9223372036854775808" the value before the last digit is -922337203685477580; times
        // 10 minus 8 gives the minimum exactly, which adding upwards and negating could not reach.
        if (overflow) {
            return std::unexpected(
                std::string_view{negative ? "number too small to fit in target type"
                                          : "number too large to fit in target type"});
        }
    }
    return value;
}

// Both bounds are inclusive: with 1 and 10, "11" fails with "invalid value '11' for '--name <N>':
// 11 is not in 1..=10", and a parse error is wrapped the same way.
std::expected<std::int64_t, std::string> decimal_option(const OptionSpec& option,
                                                        std::string_view value, std::int64_t low,
                                                        std::int64_t high) {
    const auto number = parse_decimal_i64(value);
    if (!number) {
        return std::unexpected(invalid_value(option, value, number.error()));
    }
    if (*number < low || *number > high) {
        return std::unexpected(
            invalid_value(option, value, fmt::format("{} is not in {}..={}", *number, low, high)));
    }
    return *number;
}

// Stops at the first problem. Options before it have already reached the handler; arguments after
// it are never looked at.
std::expected<void, ExitRequest> parse_command_line(const CommandSpec& command,
                                                    std::span<const std::string_view> arguments,
                                                    const OptionHandler& handle) {
    const auto fail = [&](std::string_view message) {
        return std::unexpected(usage_error(command, arguments, message));
    };
    const auto help = [&] {
        return std::unexpected(ExitRequest{ExitRequest::Kind::Help,
                                           help_text(command, program_name(command, arguments))});
    };
    constexpr std::string_view INVALID_UTF8 = "invalid UTF-8 was detected in one or more arguments";

    // One flag per table entry, indexed like command.options.
    std::vector<bool> seen(command.options.size(), false);
    bool options_ended = false;
    // Argument zero is the program path, so parsing starts at one.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // Each argument is checked before it can be echoed in a message.
        if (!vek_error::is_valid_utf8(argument)) {
            return fail(INVALID_UTF8);
        }
        // After "--" every argument is positional, and no command takes one.
        if (options_ended || !argument.starts_with('-') || argument == "-") {
            // A bare "-" or any word without a leading dash is positional too, and is rejected the
            // same way.
            return fail(unexpected_argument(argument));
        }
        // The first "--" is consumed; a second one, like anything else after it, fails as
        // positional.
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        if (!argument.starts_with("--")) {
            // A single-letter form stands alone: "-h", never "-hx" or "-h=x".
            const OptionSpec* letter = find_short(command, argument.substr(1));
            // Only help has a usable short form; any other, even one listed in the table, is
            // rejected as unexpected.
            if (letter != nullptr && is_help(*letter)) {
                return help();
            }
            return fail(unexpected_argument(argument));
        }

        const std::size_t equals = argument.find('=');
        // With no '=', equals is npos and npos - 2 asks for the rest, so "--level" gives the name
        // "level"; "--level=3" gives "level" with "3" attached.
        const std::string_view name = argument.substr(2, equals - 2);
        std::optional<std::string_view> attached;
        if (equals != std::string_view::npos) {
            // An empty attachment ("--level=") still counts as a given value and reaches the
            // handler empty.
            attached = argument.substr(equals + 1);
        }
        const OptionSpec* option = find_long(command, name);
        if (option == nullptr) {
            // Name the option without its value, unless there is no name to show.
            return fail(unexpected_argument(name.empty() ? argument : argument.substr(0, equals)));
        }
        // The pointer difference is valid because find_long returns an element of the same
        // contiguous options table.
        const auto index = static_cast<std::size_t>(option - command.options.data());
        // The second use of a non-repeatable option fails before its value is looked at.
        if (seen[index] && !option->repeatable) {
            return fail(
                fmt::format("the argument '{}' cannot be used multiple times", shown(*option)));
        }
        seen[index] = true;

        std::string_view value;
        // A flag reaches the handler with an empty value, and fails if a value was attached to it.
        if (option->value_name.empty()) {
            if (attached.has_value()) {
                return fail(
                    fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                *attached, shown(*option)));
            }
            // Help ends parsing before the handler sees it; "--help=x" has already failed above.
            if (is_help(*option)) {
                return help();
            }
        } else if (attached.has_value()) {
            value = *attached;
        } else if (i + 1 < arguments.size() &&
                   (!arguments[i + 1].starts_with('-') || arguments[i + 1] == "-")) {
            // The next argument is the value unless it looks like an option itself.
            value = arguments[++i];
            // The loop's own check never sees the argument taken here as a value, so it is checked
            // at this point.
            if (!vek_error::is_valid_utf8(value)) {
                return fail(INVALID_UTF8);
            }
        } else {
            // Reached at the end of the arguments, or when the next argument starts with '-': a
            // negative number must be attached, as in "--level=-3".
            return fail(
                fmt::format("a value is required for '{}' but none was supplied", shown(*option)));
        }
        // The handler gets the option's table index and its value, and any message it returns
        // becomes a usage error.
        if (auto handled = handle(index, value); !handled) {
            return fail(handled.error());
        }
    }
    return {};
}

// The views point into argv, which must outlive the returned list; a null entry becomes an empty
// argument.
std::vector<std::string_view> argument_list(int argc, char** argv) {
    std::vector<std::string_view> arguments;
    arguments.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
    for (int i = 0; i < argc; ++i) {
        arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    }
    return arguments;
}

// Help text goes to standard output and every other request to standard error, then the process
// exits with the request's status.
void exit_with(const ExitRequest& request) {
    std::FILE* stream = request.kind == ExitRequest::Kind::Help ? stdout : stderr;
    // Nothing useful can be done when the text cannot be written; the status still tells.
    std::fwrite(request.text.data(), 1, request.text.size(), stream);
    std::fflush(stream);
    std::exit(request.status());
}

}  // namespace vek_command
