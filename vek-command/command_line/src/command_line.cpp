#include "vek_command/command_line.hpp"

#include <fmt/format.h>
#include <sys/ioctl.h>

#include <optional>

#include "help_screen.hpp"
#include "similar_name.hpp"
#include "vek_error/shown_text.hpp"
#include "vek_error/utf8.hpp"

namespace vek_command {

namespace {

constexpr std::string_view INVALID_UTF8 = "invalid UTF-8 was detected in one or more arguments";

const OptionSpec* find_long(const CommandSpec& command, std::string_view name) {
    for (const auto& option : command.options) {
        if (option.long_name == name) {
            return &option;
        }
    }
    return nullptr;
}

const OptionSpec* find_short(const CommandSpec& command, std::string_view name) {
    for (const auto& option : command.options) {
        if (!option.short_name.empty() && option.short_name == name) {
            return &option;
        }
    }
    return nullptr;
}

bool is_help(const OptionSpec& option) {
    return option.long_name == "help";
}

// The file name the program was started under, or the command name when there is none.
std::string program_name(const CommandSpec& command, std::span<const std::string_view> arguments) {
    if (arguments.empty()) {
        return std::string(command.command_name);
    }
    std::string_view path = arguments.front();
    while (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || !vek_error::is_valid_utf8(name)) {
        return std::string(command.command_name);
    }
    return std::string(name);
}

// The diagnostic of a wrong command line: the problem, a tip on what may have been meant when
// there is one, and the usage line.
ExitRequest usage_error_for(std::string_view program, std::string_view message,
                            std::string_view tip) {
    const std::string tip_lines = tip.empty() ? "" : fmt::format("  tip: {}\n\n", tip);
    return ExitRequest{
        ExitRequest::Kind::UsageError,
        fmt::format("error: {}\n\n{}{}\nFor more information, try '--help'.\n", message, tip_lines,
                    usage_line(program)),
    };
}

std::string unexpected_argument(std::string_view argument) {
    return fmt::format("unexpected argument '{}' found", vek_error::shown_text(argument));
}

// The tip for an unknown long option's name: the command's option most like it, if one is.
std::string similar_option_tip(const CommandSpec& command, std::string_view name) {
    std::vector<std::string_view> long_names;
    long_names.reserve(command.options.size());
    for (const auto& option : command.options) {
        long_names.push_back(option.long_name);
    }
    const auto similar = most_similar(name, long_names);
    return similar ? fmt::format("a similar argument exists: '--{}'", *similar) : std::string{};
}

// Whether the parser reads the argument as one of the command's options, or as the end of them
// (valid or not in its place, such as "--help=yes").
bool is_command_option(const CommandSpec& command, std::string_view argument) {
    if (argument == "--") {
        return true;
    }
    if (argument.starts_with("--")) {
        return find_long(command, argument.substr(2, argument.find('=') - 2)) != nullptr;
    }
    return argument.starts_with('-') && find_short(command, argument.substr(1)) != nullptr;
}

// What to say when an option's value is missing because the next argument looks like an option:
// how to pass it as the value, unless it is one of the command's options (then the value was
// most likely forgotten) or is not UTF-8, which no value may be.
std::string dash_value_tip(const CommandSpec& command, const OptionSpec& option,
                           std::optional<std::string_view> next) {
    if (!next.has_value() || is_command_option(command, *next) ||
        !vek_error::is_valid_utf8(*next)) {
        return {};
    }
    const std::string value = vek_error::shown_text(*next);
    return fmt::format("to pass '{}' as a value, use '--{}={}'", value, option.long_name, value);
}

}  // namespace

std::string shown(const OptionSpec& option) {
    if (option.value_name.empty()) {
        return fmt::format("--{}", option.long_name);
    }
    return fmt::format("--{} <{}>", option.long_name, option.value_name);
}

std::string invalid_value(const OptionSpec& option, std::string_view value,
                          std::string_view reason) {
    return fmt::format("invalid value '{}' for '{}': {}", vek_error::shown_text(value),
                       shown(option), reason);
}

ExitRequest usage_error(const CommandSpec& command, std::span<const std::string_view> arguments,
                        std::string_view message) {
    return usage_error_for(vek_error::shown_text(program_name(command, arguments)), message, {});
}

std::expected<std::int64_t, std::string_view> parse_decimal_i64(std::string_view text) {
    constexpr std::string_view INVALID_DIGIT = "invalid digit found in string";
    if (text.empty()) {
        return std::unexpected(std::string_view{"cannot parse integer from empty string"});
    }
    const bool negative = text.front() == '-';
    if (text.front() == '+' || text.front() == '-') {
        text.remove_prefix(1);
        if (text.empty()) {
            return std::unexpected(INVALID_DIGIT);
        }
    }
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::unexpected(INVALID_DIGIT);
        }
        const std::int64_t digit = c - '0';
        // Negative numbers accumulate downwards so that the most negative value fits.
        const bool overflow = __builtin_mul_overflow(value, 10, &value) ||
                              (negative ? __builtin_sub_overflow(value, digit, &value)
                                        : __builtin_add_overflow(value, digit, &value));
        if (overflow) {
            return std::unexpected(
                std::string_view{negative ? "number too small to fit in target type"
                                          : "number too large to fit in target type"});
        }
    }
    return value;
}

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

std::expected<void, ExitRequest> parse_command_line(const CommandSpec& command,
                                                    std::span<const std::string_view> arguments,
                                                    const OptionHandler& handle,
                                                    std::size_t help_width) {
    // Escaped only for a text that shows it, so that an accepted command line costs no more.
    const std::string program = program_name(command, arguments);
    const auto fail = [&](std::string_view message, std::string_view tip = {}) {
        return std::unexpected(usage_error_for(vek_error::shown_text(program), message, tip));
    };
    const auto help = [&] {
        return std::unexpected(
            ExitRequest{ExitRequest::Kind::Help,
                        help_screen(command, vek_error::shown_text(program), help_width)});
    };

    std::vector<bool> seen(command.options.size(), false);
    bool options_ended = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (!vek_error::is_valid_utf8(argument)) {
            return fail(INVALID_UTF8);
        }
        // After "--" every argument is positional, and no command takes one.
        if (options_ended || !argument.starts_with('-') || argument == "-") {
            return fail(unexpected_argument(argument));
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        if (!argument.starts_with("--")) {
            // A single-letter form stands alone: "-h", never "-hx" or "-h=x".
            const OptionSpec* letter = find_short(command, argument.substr(1));
            if (letter != nullptr && is_help(*letter)) {
                return help();
            }
            return fail(unexpected_argument(argument));
        }

        const std::size_t equals = argument.find('=');
        const std::string_view name = argument.substr(2, equals - 2);
        std::optional<std::string_view> attached;
        if (equals != std::string_view::npos) {
            attached = argument.substr(equals + 1);
        }
        const OptionSpec* option = find_long(command, name);
        if (option == nullptr) {
            // Name the option without its value, unless there is no name to show.
            const std::string_view named = name.empty() ? argument : argument.substr(0, equals);
            return fail(unexpected_argument(named), similar_option_tip(command, name));
        }
        const auto index = static_cast<std::size_t>(option - command.options.data());
        if (seen[index] && !option->repeatable) {
            return fail(
                fmt::format("the argument '{}' cannot be used multiple times", shown(*option)));
        }
        seen[index] = true;

        std::string_view value;
        if (option->value_name.empty()) {
            if (attached.has_value()) {
                return fail(
                    fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                vek_error::shown_text(*attached), shown(*option)));
            }
            if (is_help(*option)) {
                return help();
            }
        } else if (attached.has_value()) {
            value = *attached;
        } else if (i + 1 < arguments.size() &&
                   (!arguments[i + 1].starts_with('-') || arguments[i + 1] == "-")) {
            // The next argument is the value unless it looks like an option itself.
            value = arguments[++i];
            if (!vek_error::is_valid_utf8(value)) {
                return fail(INVALID_UTF8);
            }
        } else {
            const auto next = i + 1 < arguments.size()
                                  ? std::optional<std::string_view>(arguments[i + 1])
                                  : std::nullopt;
            return fail(
                fmt::format("a value is required for '{}' but none was supplied", shown(*option)),
                dash_value_tip(command, *option, next));
        }
        if (auto handled = handle(index, value); !handled) {
            return fail(handled.error());
        }
    }
    return {};
}

std::vector<std::string_view> argument_list(int argc, char** argv) {
    std::vector<std::string_view> arguments;
    arguments.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
    for (int i = 0; i < argc; ++i) {
        arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    }
    return arguments;
}

std::size_t terminal_width(int descriptor) {
    winsize size{};
    if (::ioctl(descriptor, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return HELP_WIDTH;
    }
    return size.ws_col;
}

}  // namespace vek_command
