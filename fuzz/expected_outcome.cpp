/*
 * Works out, without the tool's parser, what the arguments fuzzer must see for an argument list:
 * the parsed values, the help screen, or the diagnostic for the first problem. expected_outcome
 * walks the arguments after the program path from left to right and returns as soon as it meets
 * help or an error. Texts come from the expected_texts helpers, with the program name escaped by
 * echoed. UTF-8 decoding, a Jaro-based suggestion for unknown options and strict decimal reading
 * support that walk.
 */
#include "expected_outcome.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "expected_texts.hpp"

namespace fuzz {

namespace {

// The command name the usage line shows when the program path gives no usable file name.
constexpr std::string_view FALLBACK_NAME = "vek-tests";

// Decodes one UTF-8 sequence at the start of `text`; gives its length, 0 when it is invalid.
std::size_t sequence_length(std::string_view text) {
    // The text must not be empty. The lead byte sets the length and the payload bits; for example,
    // C3 A9 gives length 2 and code 0x3 << 6 | 0x29 = 0xE9. A lone continuation byte, or a lead of
    // F8 or above, is invalid.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead < 0x80) {
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid.
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        code = code << 6 | (byte(i) & 0x3F);
    }
    constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    // A code point spelled with more bytes than it needs is refused; for example, C0 80 decodes to
    // 0, which is below 0x80. UTF-16 surrogates and anything past U+10FFFF are refused too.
    const bool overlong = code < SMALLEST[length];
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return overlong || surrogate || code > 0x10FFFF ? 0 : length;
}

// The code point of one valid UTF-8 sequence.
char32_t code_point(std::string_view sequence) {
    char32_t point = static_cast<unsigned char>(sequence[0]);
    if (sequence.size() > 1) {
        // 0x7F >> size keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three and
        // 0x07 for four. The sequence is assumed valid, as sequence_length checks.
        point &= 0x7Fu >> sequence.size();
        for (std::size_t i = 1; i < sequence.size(); ++i) {
            point = point << 6 | (static_cast<unsigned char>(sequence[i]) & 0x3F);
        }
    }
    return point;
}

// The code points of valid UTF-8 text.
std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> points;
    while (!text.empty()) {
        const std::size_t length = sequence_length(text);
        points.push_back(code_point(text.substr(0, length)));
        text.remove_prefix(length);
    }
    return points;
}

// User text as a diagnostic echoes it: C0 controls, DEL and C1 controls as \u{hex}.
std::string echoed(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        const std::size_t length = sequence_length(text);
        const char32_t point = code_point(text.substr(0, length));
        if (point < 0x20 || (point >= 0x7F && point < 0xA0)) {
            constexpr std::string_view DIGITS = "0123456789abcdef";
            std::string hex;
            for (char32_t rest = point; rest != 0 || hex.empty(); rest /= 16) {
                hex.insert(hex.begin(), DIGITS[rest % 16]);
            }
            out += "\\u{" + hex + "}";
        } else {
            out += text.substr(0, length);
        }
        text.remove_prefix(length);
    }
    return out;
}

constexpr std::array<std::string_view, 5> LONG_OPTIONS = {"device", "tile", "program-counter",
                                                          "workers", "help"};

// The tool's long option most like `name` by Jaro similarity (above 0.7, ASCII case ignored,
// the earliest of equals), or nothing.
std::optional<std::string_view> suggestion(std::string_view name) {
    // Only ASCII capitals are folded, so "--TILE" is compared as "tile".
    std::vector<char32_t> typed = code_points(name);
    for (char32_t& point : typed) {
        point = point >= 'A' && point <= 'Z' ? point + ('a' - 'A') : point;
    }
    std::optional<std::string_view> best;
    // Scores as fractions: above 0.7 to begin with, and strictly above the best so far.
    std::uint64_t best_numerator = 7;
    std::uint64_t best_denominator = 10;
    for (const std::string_view option : LONG_OPTIONS) {
        const std::vector<char32_t> known = code_points(option);
        const std::size_t a = typed.size();
        const std::size_t b = known.size();
        if (a == 0) {
            continue;
        }
        const std::size_t longer = a > b ? a : b;
        // The matching window is half the longer length minus one. For "tlie" against "tile",
        // longer is 4 and reach is 1, so typed position 1 may match known positions 0 to 2.
        const std::size_t reach = longer / 2 > 0 ? longer / 2 - 1 : 0;
        std::vector<std::size_t> typed_matched;  // positions, in order
        std::vector<bool> known_taken(b, false);
        for (std::size_t i = 0; i < a; ++i) {
            for (std::size_t j = (i >= reach ? i - reach : 0); j < b && j <= i + reach; ++j) {
                // Each known character is taken at most once, by the first typed character that
                // finds it while scanning its window from left to right.
                if (!known_taken[j] && known[j] == typed[i]) {
                    known_taken[j] = true;
                    typed_matched.push_back(i);
                    break;
                }
            }
        }
        const std::uint64_t m = typed_matched.size();
        if (m == 0) {
            continue;
        }
        std::uint64_t out_of_order = 0;
        std::size_t next_known = 0;
        for (const std::size_t i : typed_matched) {
            // Exactly m known positions are taken, one per entry of typed_matched, so this walk
            // stays inside known. It pairs the k-th typed match with the k-th taken known
            // position; for "tlie" against "tile", the pairs l/i and i/l give two mismatches.
            while (!known_taken[next_known]) {
                ++next_known;
            }
            out_of_order += typed[i] != known[next_known] ? 1 : 0;
            ++next_known;
        }
        // With T matches out of order: (m/a + m/b + (m - T/2)/m) / 3 = (2m²b + 2m²a + ab(2m - T)) /
        // 6abm
        const std::uint64_t numerator =
            2 * m * m * b + 2 * m * m * a + a * b * (2 * m - out_of_order);
        const std::uint64_t denominator = 6 * a * b * m;
        // The comparison is cross-multiplied to avoid division. "tlie" against "tile" scores (128
        // + 128 + 96) / 384 = 352/384, about 0.917, which is above 7/10. A later option with an
        // equal score does not replace it.
        if (numerator * best_denominator > best_numerator * denominator) {
            best = option;
            best_numerator = numerator;
            best_denominator = denominator;
        }
    }
    return best;
}

// The name is the path's last component after trailing slashes are dropped, so "/opt/tools/probe/"
// gives "probe". An empty list, an empty result, "." or "..", or a name that is not UTF-8 gives
// FALLBACK_NAME.
std::string program_name(std::span<const std::string_view> arguments) {
    if (arguments.empty()) {
        return std::string(FALLBACK_NAME);
    }
    std::string_view path = arguments[0];
    while (path.ends_with('/')) {
        path.remove_suffix(1);
    }
    if (const auto slash = path.rfind('/'); slash != std::string_view::npos) {
        path.remove_prefix(slash + 1);
    }
    if (path.empty() || path == "." || path == ".." || !is_valid_utf8(path)) {
        return std::string(FALLBACK_NAME);
    }
    return std::string(path);
}

// The reason a --tile value is refused, or its number.
struct TileValue {
    std::optional<std::uint16_t> number;
    std::string reason;
};

// Reads an optional sign and then digits, with the first problem from the left deciding the
// reason; only then is the 0..=65535 range checked. "+5" gives 5 and "-0" gives 0, while "-3" is
// refused with "-3 is not in 0..=65535".
TileValue read_tile(std::string_view text) {
    if (text.empty()) {
        return {std::nullopt, "cannot parse integer from empty string"};
    }
    const bool negative = text[0] == '-';
    if (text[0] == '-' || text[0] == '+') {
        text.remove_prefix(1);
        if (text.empty()) {
            return {std::nullopt, "invalid digit found in string"};
        }
    }
    // The magnitude, refused as soon as it leaves the signed 64-bit range.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    std::uint64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return {std::nullopt, "invalid digit found in string"};
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // The check comes before the multiply, so magnitude never passes the limit.
        // "9223372036854775808" fails at its last digit as too large, while "-9223372036854775808"
        // fits here and then fails the range check.
        if (magnitude > (limit - digit) / 10) {
            return {std::nullopt, negative ? "number too small to fit in target type"
                                           : "number too large to fit in target type"};
        }
        magnitude = magnitude * 10 + digit;
    }
    if (negative && magnitude != 0) {
        return {std::nullopt, "-" + std::to_string(magnitude) + " is not in 0..=65535"};
    }
    if (magnitude > 65535) {
        return {std::nullopt, std::to_string(magnitude) + " is not in 0..=65535"};
    }
    return {static_cast<std::uint16_t>(magnitude), {}};
}

bool looks_like_option(std::string_view argument) {
    // A lone "-" counts as a value, not an option.
    return argument.starts_with('-') && argument != "-";
}

// How to pass an argument that was taken for an option as the value of --`option`: said unless
// it is one of the tool's own options or the end of options, or it is not UTF-8.
std::string value_tip(std::string_view option, std::string_view next) {
    // For "--tile -5", the tip is "to pass '-5' as a value, use '--tile=-5'". A known long option,
    // with or without "=value", gets no tip.
    if (next == "--" || next == "-h" || !is_valid_utf8(next)) {
        return "";
    }
    if (next.starts_with("--")) {
        const std::string_view name = next.substr(2, next.find('=') - 2);
        for (const std::string_view known : LONG_OPTIONS) {
            if (name == known) {
                return "";
            }
        }
    }
    return "to pass '" + echoed(next) + "' as a value, use '--" + std::string(option) + "=" +
           echoed(next) + "'";
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = sequence_length(text);
        if (length == 0) {
            return false;
        }
        text.remove_prefix(length);
    }
    return true;
}

Outcome expected_outcome(std::span<const std::string_view> arguments) {
    const std::string program = echoed(program_name(arguments));
    Outcome outcome;
    outcome.program = program;
    const auto error = [&](const std::string& message, const std::string& tip = {}) {
        outcome.kind = Outcome::Kind::usage_error;
        outcome.text =
            tip.empty() ? exchange_live_state::expected::diagnostic(message, program)
                        : exchange_live_state::expected::diagnostic_with_tip(message, tip, program);
        return outcome;
    };
    const auto help = [&] {
        outcome.kind = Outcome::Kind::help;
        outcome.text = exchange_live_state::expected::help_screen(program);
        return outcome;
    };
    const std::string invalid_utf8 = "invalid UTF-8 was detected in one or more arguments";
    const auto unexpected = [](std::string_view argument) {
        return "unexpected argument '" + echoed(argument) + "' found";
    };

    ExpectedArguments& result = outcome.arguments;
    bool device_seen = false;
    bool program_counter_seen = false;
    bool workers_seen = false;
    bool after_double_dash = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (!is_valid_utf8(argument)) {
            return error(invalid_utf8);
        }
        // After "--", every argument is an unexpected positional one, even another "--" or "-h",
        // because the tool takes none.
        if (after_double_dash || !looks_like_option(argument)) {
            return error(unexpected(argument));  // the tool takes no positional argument
        }
        if (argument == "--") {
            after_double_dash = true;
            continue;
        }
        if (argument == "-h") {
            return help();
        }
        if (!argument.starts_with("--")) {
            return error(unexpected(argument));
        }
        const std::string_view body = argument.substr(2);
        const std::size_t equals = body.find('=');
        const std::string_view name = body.substr(0, equals);
        const bool attached = equals != std::string_view::npos;
        const std::string_view attached_value = attached ? body.substr(equals + 1) : "";

        if (name == "help" || name == "program-counter" || name == "workers") {
            // For --help this binds workers_seen, but help returns before seen is set, so that
            // flag is left untouched.
            bool& seen = name == "program-counter" ? program_counter_seen : workers_seen;
            const std::string shown = "--" + std::string(name);
            if (name != "help" && seen) {
                return error("the argument '" + shown + "' cannot be used multiple times");
            }
            // A switch with "=value" is refused even when the value is empty, as in "--workers=".
            if (attached) {
                return error("unexpected value '" + echoed(attached_value) + "' for '" + shown +
                             "' found; no more were expected");
            }
            if (name == "help") {
                return help();
            }
            seen = true;
            (name == "workers" ? result.workers : result.program_counter) = true;
            continue;
        }
        if (name != "device" && name != "tile") {
            // Named without its value, unless there is no name to show.
            const auto similar = suggestion(name);
            // "--foo=bar" is shown as "--foo"; with an empty name, as in "--=x", the whole
            // argument is shown.
            return error(
                unexpected(name.empty() || !attached ? argument : argument.substr(0, 2 + equals)),
                similar ? "a similar argument exists: '--" + std::string(*similar) + "'" : "");
        }
        const std::string shown = name == "device" ? "--device <DEVICE>" : "--tile <TILE>";
        // --device may appear only once, but --tile repeats, and each of its values is appended in
        // order with duplicates kept.
        if (name == "device" && device_seen) {
            return error("the argument '" + shown + "' cannot be used multiple times");
        }
        device_seen = device_seen || name == "device";
        std::string_view value = attached_value;
        if (!attached) {
            // A value is missing at the end of the list or when the next argument looks like an
            // option; "-" alone is taken as a value. A tip is offered only when a next argument
            // exists.
            if (i + 1 >= arguments.size() || looks_like_option(arguments[i + 1])) {
                return error("a value is required for '" + shown + "' but none was supplied",
                             i + 1 < arguments.size() ? value_tip(name, arguments[i + 1]) : "");
            }
            value = arguments[++i];
            // A value taken from the next argument has not yet passed the loop's UTF-8 check.
            if (!is_valid_utf8(value)) {
                return error(invalid_utf8);
            }
        }
        if (name == "device") {
            // An attached value may be empty: "--device=" sets an empty device, while "--tile=" is
            // refused for its empty string.
            result.device = std::string(value);
            continue;
        }
        const TileValue tile = read_tile(value);
        if (!tile.number) {
            return error("invalid value '" + echoed(value) + "' for '" + shown +
                         "': " + tile.reason);
        }
        result.tile.push_back(*tile.number);
    }
    return outcome;
}

}  // namespace fuzz
