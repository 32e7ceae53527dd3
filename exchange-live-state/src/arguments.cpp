#include "exchange_live_state/arguments.hpp"

#include <fmt/format.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "echoed_text.hpp"
#include "help_screen.hpp"
#include "option_table.hpp"
#include "similar_name.hpp"
#include "vek_error/utf8.hpp"

namespace exchange_live_state {

namespace {

const OptionSpec* find_long(std::string_view name) {
    for (const auto& option : OPTIONS) {
        if (option.long_name == name) {
            return &option;
        }
    }
    return nullptr;
}

// The long option names, for suggestions.
constexpr auto LONG_NAMES = [] {
    std::array<std::string_view, OPTION_COUNT> names{};
    for (std::size_t i = 0; i < OPTION_COUNT; ++i) {
        names[i] = OPTIONS[i].long_name;
    }
    return names;
}();

// The file name the program was started under, or the command name when there is none.
std::string program_name(std::span<const std::string_view> arguments) {
    if (arguments.empty()) {
        return std::string(COMMAND_NAME);
    }
    std::string_view path = arguments.front();
    while (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || !vek_error::is_valid_utf8(name)) {
        return std::string(COMMAND_NAME);
    }
    return std::string(name);
}

// The diagnostic of a wrong command line: the problem, a tip on what may have been meant when
// there is one, and the usage line.
ExitRequest usage_error(std::string_view program, std::string_view message, std::string_view tip) {
    const std::string tip_lines = tip.empty() ? "" : fmt::format("  tip: {}\n\n", tip);
    return ExitRequest{
        ExitRequest::Kind::UsageError,
        fmt::format("error: {}\n\n{}{}\nFor more information, try '--help'.\n", message, tip_lines,
                    usage_line(program)),
    };
}

std::string unexpected_argument(std::string_view argument) {
    return fmt::format("unexpected argument '{}' found", escape_controls(argument));
}

// The tip for an unknown long option's name: the tool's option most like it, if one is.
std::string similar_option_tip(std::string_view name) {
    const auto similar = most_similar(name, LONG_NAMES);
    return similar ? fmt::format("a similar argument exists: '--{}'", *similar) : std::string{};
}

// Whether the argument is one the parser reads as one of the tool's options, or as the end of
// them (valid or not in its place, such as "--help=yes").
bool is_tool_option(std::string_view argument) {
    if (argument == "--" || argument == "-h") {
        return true;
    }
    return argument.starts_with("--") &&
           find_long(argument.substr(2, argument.find('=') - 2)) != nullptr;
}

// What to say when an option's value is missing because the next argument looks like an option:
// how to pass it as the value, unless it is one of the tool's options (then the value was most
// likely forgotten) or is not UTF-8, which no value may be.
std::string dash_value_tip(const OptionSpec& option, std::optional<std::string_view> next) {
    if (!next.has_value() || is_tool_option(*next) || !vek_error::is_valid_utf8(*next)) {
        return {};
    }
    const std::string value = escape_controls(*next);
    return fmt::format("to pass '{}' as a value, use '--{}={}'", value, option.long_name, value);
}

// Reads a signed 64-bit decimal integer: an optional sign, then decimal digits only. On
// failure gives the reason, found scanning from the left.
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

// A --tile value: a decimal integer in 0..=65535.
std::expected<std::uint16_t, std::string> parse_tile(std::string_view text) {
    const auto number = parse_decimal_i64(text);
    if (!number.has_value()) {
        return std::unexpected(std::string(number.error()));
    }
    if (*number < 0 || *number > std::numeric_limits<std::uint16_t>::max()) {
        return std::unexpected(fmt::format("{} is not in 0..=65535", *number));
    }
    return static_cast<std::uint16_t>(*number);
}

// The width of the terminal on the descriptor, or HELP_WIDTH when it is not a terminal or does
// not know its width.
std::size_t terminal_width(int descriptor) {
    winsize size{};
    if (::ioctl(descriptor, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return HELP_WIDTH;
    }
    return size.ws_col;
}

}  // namespace

std::expected<Arguments, ExitRequest> parse_arguments(std::span<const std::string_view> arguments,
                                                      std::size_t help_width) {
    // Escaped only for a text that shows it, so that an accepted command line costs no more.
    const std::string program = program_name(arguments);
    const auto fail = [&](std::string_view message, std::string_view tip = {}) {
        return std::unexpected(usage_error(escape_controls(program), message, tip));
    };
    const auto help = [&] {
        return std::unexpected(ExitRequest{ExitRequest::Kind::Help,
                                           help_screen(escape_controls(program), help_width)});
    };
    constexpr std::string_view INVALID_UTF8 = "invalid UTF-8 was detected in one or more arguments";

    Arguments result;
    bool seen[OPTION_COUNT] = {};
    bool options_ended = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (!vek_error::is_valid_utf8(argument)) {
            return fail(INVALID_UTF8);
        }
        // After "--" every argument is positional, and the tool takes none.
        if (options_ended || !argument.starts_with('-') || argument == "-") {
            return fail(unexpected_argument(argument));
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        if (argument == "-h") {
            return help();
        }
        if (!argument.starts_with("--")) {
            return fail(unexpected_argument(argument));
        }

        const std::size_t equals = argument.find('=');
        const std::string_view name = argument.substr(2, equals - 2);
        std::optional<std::string_view> attached;
        if (equals != std::string_view::npos) {
            attached = argument.substr(equals + 1);
        }
        const OptionSpec* option = find_long(name);
        if (option == nullptr) {
            // Name the option without its value, unless there is no name to show.
            const std::string_view named = name.empty() ? argument : argument.substr(0, equals);
            return fail(unexpected_argument(named), similar_option_tip(name));
        }
        const auto index = static_cast<std::size_t>(option - OPTIONS);
        if (seen[index] && !option->repeatable) {
            return fail(
                fmt::format("the argument '{}' cannot be used multiple times", shown(*option)));
        }
        seen[index] = true;

        if (option->value_name.empty()) {
            if (attached.has_value()) {
                return fail(
                    fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                escape_controls(*attached), shown(*option)));
            }
            switch (option->id) {
                case OptionId::Help:
                    return help();
                case OptionId::ProgramCounter:
                    result.program_counter = true;
                    break;
                case OptionId::Workers:
                    result.workers = true;
                    break;
                case OptionId::Device:
                case OptionId::Tile:
                    break;
            }
            continue;
        }

        // The next argument is the value unless it looks like an option itself.
        std::string_view value;
        if (attached.has_value()) {
            value = *attached;
        } else if (i + 1 < arguments.size() &&
                   (!arguments[i + 1].starts_with('-') || arguments[i + 1] == "-")) {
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
                dash_value_tip(*option, next));
        }

        if (option->id == OptionId::Device) {
            result.device = std::string(value);
        } else {
            const auto tile = parse_tile(value);
            if (!tile.has_value()) {
                return fail(fmt::format("invalid value '{}' for '{}': {}", escape_controls(value),
                                        shown(*option), tile.error()));
            }
            result.tile.push_back(*tile);
        }
    }
    return result;
}

Arguments Arguments::parse(int argc, char** argv) {
    std::vector<std::string_view> arguments;
    arguments.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
    for (int i = 0; i < argc; ++i) {
        arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    }
    auto parsed = parse_arguments(arguments);
    if (!parsed.has_value() && parsed.error().kind == ExitRequest::Kind::Help) {
        // Parsed again for the terminal's width, so that only a help request asks for it.
        parsed = parse_arguments(arguments, terminal_width(STDOUT_FILENO));
    }
    if (parsed.has_value()) {
        return std::move(*parsed);
    }
    const ExitRequest& request = parsed.error();
    std::FILE* stream = request.kind == ExitRequest::Kind::Help ? stdout : stderr;
    // Nothing useful can be done when the text cannot be written; the status still tells.
    std::fwrite(request.text.data(), 1, request.text.size(), stream);
    std::fflush(stream);
    std::exit(request.status());
}

}  // namespace exchange_live_state
