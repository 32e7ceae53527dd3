/*
 * Tests parse_arguments and Arguments::parse on whole command lines, each starting with a program
 * path as argv[0] would. Table-driven cases cover accepted lines, rejected lines with their exact
 * diagnostic and optional tip, help requests, help-screen wrapping at given widths, and the
 * program name in the usage line. Expected texts come from the helpers in expected_texts.hpp.
 * Death tests run Arguments::parse in a child process to check which stream it writes to and its
 * exit status.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "exchange_live_state/arguments.hpp"
#include "expected_texts.hpp"

namespace {

using exchange_live_state::Arguments;
using exchange_live_state::ExitRequest;
using exchange_live_state::parse_arguments;
using exchange_live_state::expected::diagnostic;
using exchange_live_state::expected::diagnostic_with_tip;
using exchange_live_state::expected::help_screen;
using namespace std::string_view_literals;

// Only its file name, exchange_live_state, shows in usage lines, as the full diagnostic below
// expects.
constexpr std::string_view PROGRAM = "/usr/bin/exchange_live_state";

// Parses the given arguments as if the tool had been started as PROGRAM.
auto parse(std::vector<std::string_view> arguments) {
    // parse_arguments takes the first element as the program path, so the cases never list it
    // themselves.
    arguments.insert(arguments.begin(), PROGRAM);
    return parse_arguments(arguments);
}

// Brackets each argument so that empty or padded ones stay visible in failure output: {"", " 5"}
// becomes " [] [ 5]".
std::string describe(const std::vector<std::string_view>& arguments) {
    std::string out;
    for (const auto argument : arguments) {
        out += " [";
        out += argument;
        out += "]";
    }
    return out;
}

// Each with_* helper changes only the named fields from the defaults, so an expected value shows
// just what its command line set.
Arguments with_tiles(std::vector<std::uint16_t> tiles) {
    Arguments arguments;
    arguments.tile = std::move(tiles);
    return arguments;
}

Arguments with_device(std::string device) {
    Arguments arguments;
    arguments.device = std::move(device);
    return arguments;
}

Arguments with_switches(bool program_counter, bool workers) {
    Arguments arguments;
    arguments.program_counter = program_counter;
    arguments.workers = workers;
    return arguments;
}

struct AcceptedCase {
    std::vector<std::string_view> arguments;
    Arguments expected;
};

TEST(ParseArguments, AcceptedCommandLines) {
    Arguments everything = with_tiles({5});
    everything.device = "/dev/vek1";
    everything.program_counter = true;
    everything.workers = true;

    // Repeated tiles are kept in order, and duplicates are not merged. A leading sign and leading
    // zeros are accepted. A device value is taken verbatim, even when empty, "-" or containing
    // "=". A trailing "--" ends the options.
    const AcceptedCase cases[] = {
        {{}, Arguments{"/dev/vek0", {}, false, false}},
        {{"--tile", "7", "--tile", "3", "--tile", "7"}, with_tiles({7, 3, 7})},
        {{"--tile=12"}, with_tiles({12})},
        {{"--tile", "0", "--tile=65535"}, with_tiles({0, 65535})},
        {{"--tile", "+5", "--tile=-0", "--tile", "00012"}, with_tiles({5, 0, 12})},
        {{"--device", "/dev/vek3"}, with_device("/dev/vek3")},
        {{"--device=/tmp/a=b"}, with_device("/tmp/a=b")},
        {{"--device="}, with_device("")},
        {{"--device", ""}, with_device("")},
        {{"--device", "-"}, with_device("-")},
        {{"--device", "/dev/v\xc3\xa9k"}, with_device("/dev/v\xc3\xa9k")},
        {{"--program-counter"}, with_switches(true, false)},
        {{"--workers", "--program-counter"}, with_switches(true, true)},
        {{"--program-counter", "--tile", "5", "--device", "/dev/vek1", "--workers"}, everything},
        {{"--"}, Arguments{}},
        {{"--tile", "5", "--"}, with_tiles({5})},
    };
    for (const auto& c : cases) {
        const auto parsed = parse(c.arguments);
        // ASSERT stops at the first line that fails to parse, printing its bracketed arguments and
        // the diagnostic text.
        ASSERT_TRUE(parsed.has_value()) << describe(c.arguments) << "\n" << parsed.error().text;
        EXPECT_EQ(*parsed, c.expected) << describe(c.arguments);
    }
}

TEST(ParseArguments, DiagnosticNamesTheProblemAndPointsToHelp) {
    // The full text is spelled out once here: message, blank line, usage line and help hint.
    // expect_rejected builds the same layout through diagnostic().
    const auto parsed = parse({"--tile", "abc"});
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().kind, ExitRequest::Kind::UsageError);
    // A usage error maps to exit status 2, unlike help, which gives 0.
    EXPECT_EQ(parsed.error().status(), 2);
    EXPECT_EQ(parsed.error().text,
              "error: invalid value 'abc' for '--tile <TILE>': invalid digit found in string\n"
              "\n"
              "Usage: exchange_live_state [OPTIONS]\n"
              "\n"
              "For more information, try '--help'.\n");
}

struct RejectedCase {
    std::vector<std::string_view> arguments;
    std::string_view message;
    std::string_view tip = {};  // none when empty
};

// A rejection must be a usage error whose text equals the expected diagnostic, built with the tip
// when the case has one.
void expect_rejected(const RejectedCase& c) {
    const auto parsed = parse(c.arguments);
    ASSERT_FALSE(parsed.has_value()) << describe(c.arguments);
    EXPECT_EQ(parsed.error().kind, ExitRequest::Kind::UsageError) << describe(c.arguments);
    EXPECT_EQ(parsed.error().text,
              c.tip.empty() ? diagnostic(c.message) : diagnostic_with_tip(c.message, c.tip))
        << describe(c.arguments);
}

TEST(ParseArguments, RejectedCommandLines) {
    // Shared by every case with an argument that is not valid UTF-8, whether it stands as an
    // option or as a value.
    constexpr auto INVALID_UTF8 = "invalid UTF-8 was detected in one or more arguments"sv;
    // Tile text is read as a signed 64-bit decimal before the range check. So 9223372036854775807
    // and -9223372036854775808 get a range message, while one step beyond either gets an overflow
    // message. The text 070000 is read as decimal, not octal. Options allowed once fail when
    // repeated, even with an equal value.
    const RejectedCase cases[] = {
        // Tile values: strict decimal, then the range.
        {{"--tile", "65536"},
         "invalid value '65536' for '--tile <TILE>': 65536 is not in 0..=65535"},
        {{"--tile", "070000"},
         "invalid value '070000' for '--tile <TILE>': 70000 is not in 0..=65535"},
        {{"--tile=-1"}, "invalid value '-1' for '--tile <TILE>': -1 is not in 0..=65535"},
        {{"--tile="},
         "invalid value '' for '--tile <TILE>': cannot parse integer from empty string"},
        {{"--tile", ""},
         "invalid value '' for '--tile <TILE>': cannot parse integer from empty string"},
        {{"--tile", "+"}, "invalid value '+' for '--tile <TILE>': invalid digit found in string"},
        {{"--tile", "-"}, "invalid value '-' for '--tile <TILE>': invalid digit found in string"},
        {{"--tile", "+-5"},
         "invalid value '+-5' for '--tile <TILE>': invalid digit found in string"},
        {{"--tile", "0x10"},
         "invalid value '0x10' for '--tile <TILE>': invalid digit found in string"},
        {{"--tile", " 5"}, "invalid value ' 5' for '--tile <TILE>': invalid digit found in string"},
        {{"--tile", "5 "}, "invalid value '5 ' for '--tile <TILE>': invalid digit found in string"},
        {{"--tile", "1e3"},
         "invalid value '1e3' for '--tile <TILE>': invalid digit found in string"},
        {{"--tile", "9223372036854775807"},
         "invalid value '9223372036854775807' for '--tile <TILE>': 9223372036854775807 is not in "
         "0..=65535"},
        {{"--tile", "9223372036854775808"},
         "invalid value '9223372036854775808' for '--tile <TILE>': number too large to fit in "
         "target type"},
        {{"--tile=-9223372036854775808"},
         "invalid value '-9223372036854775808' for '--tile <TILE>': -9223372036854775808 is not "
         "in 0..=65535"},
        {{"--tile=-9223372036854775809"},
         "invalid value '-9223372036854775809' for '--tile <TILE>': number too small to fit in "
         "target type"},
        // The scan goes left to right: whichever problem comes first is the reason.
        {{"--tile", "99999999999999999999x"},
         "invalid value '99999999999999999999x' for '--tile <TILE>': number too large to fit in "
         "target type"},
        {{"--tile", "x99999999999999999999"},
         "invalid value 'x99999999999999999999' for '--tile <TILE>': invalid digit found in "
         "string"},
        // Missing values: an argument that looks like an option is not taken as a value.
        {{"--tile"}, "a value is required for '--tile <TILE>' but none was supplied"},
        {{"--tile", "--workers"}, "a value is required for '--tile <TILE>' but none was supplied"},
        {{"--tile", "-5"},
         "a value is required for '--tile <TILE>' but none was supplied",
         "to pass '-5' as a value, use '--tile=-5'"},
        {{"--device"}, "a value is required for '--device <DEVICE>' but none was supplied"},
        {{"--device", "--tile", "5"},
         "a value is required for '--device <DEVICE>' but none was supplied"},
        // Options that may occur once.
        {{"--device", "/dev/a", "--device", "/dev/b"},
         "the argument '--device <DEVICE>' cannot be used multiple times"},
        {{"--device=/dev/a", "--device=/dev/a"},
         "the argument '--device <DEVICE>' cannot be used multiple times"},
        {{"--workers", "--workers"}, "the argument '--workers' cannot be used multiple times"},
        {{"--program-counter", "--tile", "1", "--program-counter"},
         "the argument '--program-counter' cannot be used multiple times"},
        // Switches take no value.
        {{"--workers=true"},
         "unexpected value 'true' for '--workers' found; no more were expected"},
        {{"--program-counter="},
         "unexpected value '' for '--program-counter' found; no more were expected"},
        {{"--help=yes"}, "unexpected value 'yes' for '--help' found; no more were expected"},
        // Unknown options, short forms and positional arguments.
        {{"--version"}, "unexpected argument '--version' found"},
        {{"-V"}, "unexpected argument '-V' found"},
        {{"--dev", "/dev/vek0"},
         "unexpected argument '--dev' found",
         "a similar argument exists: '--device'"},
        {{"--dev=/dev/vek0"},
         "unexpected argument '--dev' found",
         "a similar argument exists: '--device'"},
        {{"--tile5"}, "unexpected argument '--tile5' found", "a similar argument exists: '--tile'"},
        {{"--DEVICE", "/dev/vek0"},
         "unexpected argument '--DEVICE' found",
         "a similar argument exists: '--device'"},
        {{"--=5"}, "unexpected argument '--=5' found"},
        {{"-t", "5"}, "unexpected argument '-t' found"},
        {{"-hV"}, "unexpected argument '-hV' found"},
        {{"5"}, "unexpected argument '5' found"},
        {{"-"}, "unexpected argument '-' found"},
        {{"--tile", "1", "2"}, "unexpected argument '2' found"},
        {{"--", "--tile", "5"}, "unexpected argument '--tile' found"},
        {{"--", "--help"}, "unexpected argument '--help' found"},
        // Arguments must be UTF-8, values included.
        {{"\xff"}, INVALID_UTF8},
        {{"--device", "/dev/vek\xc3"}, INVALID_UTF8},
        {{"--device=\xc0\xaf"}, INVALID_UTF8},
        {{"--device", "\xed\xa0\x80"}, INVALID_UTF8},
        {{"--device", "\xf4\x90\x80\x80"}, INVALID_UTF8},
        {{"--device", "\xe2\x82"}, INVALID_UTF8},
        // The first problem in argument order wins.
        {{"--tile", "x", "--help"},
         "invalid value 'x' for '--tile <TILE>': invalid digit found in string"},
        {{"--tile", "5", "--version", "--help"}, "unexpected argument '--version' found"},
        {{"--workers", "--workers", "--tile", "x"},
         "the argument '--workers' cannot be used multiple times"},
    };
    for (const auto& c : cases) {
        expect_rejected(c);
    }
}

// The tip looks only at the name before "=", so --tiles=5 and --tiles 5 get the same tip. A name
// that matches no option closely enough gets the plain message.
TEST(ParseArguments, AnUnknownLongOptionGetsTheMostSimilarOptionAsATip) {
    const RejectedCase cases[] = {
        // Typing slips, abbreviations and case: Jaro similarity above 0.7, case ignored.
        {{"--tiles", "5"},
         "unexpected argument '--tiles' found",
         "a similar argument exists: '--tile'"},
        {{"--tiles=5"},
         "unexpected argument '--tiles' found",
         "a similar argument exists: '--tile'"},
        {{"--Tile", "5"},
         "unexpected argument '--Tile' found",
         "a similar argument exists: '--tile'"},
        {{"--tlie", "5"},
         "unexpected argument '--tlie' found",
         "a similar argument exists: '--tile'"},
        {{"--devices", "x"},
         "unexpected argument '--devices' found",
         "a similar argument exists: '--device'"},
        {{"--worker"},
         "unexpected argument '--worker' found",
         "a similar argument exists: '--workers'"},
        {{"--program_counter"},
         "unexpected argument '--program_counter' found",
         "a similar argument exists: '--program-counter'"},
        {{"--prog"},
         "unexpected argument '--prog' found",
         "a similar argument exists: '--program-counter'"},
        {{"--hlep"}, "unexpected argument '--hlep' found", "a similar argument exists: '--help'"},
        // The most similar wins: "e" is near enough to "device" (0.72), nearer to "help" (0.75);
        // of equals the earliest in the help screen: "die" is 0.72 to "device" and to "tile",
        // "hil" 0.72 to "tile" and to "help".
        {{"--e"}, "unexpected argument '--e' found", "a similar argument exists: '--help'"},
        {{"--die"}, "unexpected argument '--die' found", "a similar argument exists: '--device'"},
        {{"--hil"}, "unexpected argument '--hil' found", "a similar argument exists: '--tile'"},
        // A longer name that starts with an option's, and a single letter within reach.
        {{"--tile-list"},
         "unexpected argument '--tile-list' found",
         "a similar argument exists: '--tile'"},
        {{"--t"}, "unexpected argument '--t' found", "a similar argument exists: '--tile'"},
        // Not similar enough: nothing in common, or too little ("version" is at most 0.54, to
        // "program-counter"; "pc" 0.52, to the same).
        {{"--x"}, "unexpected argument '--x' found"},
        {{"--version"}, "unexpected argument '--version' found"},
        {{"--pc"}, "unexpected argument '--pc' found"},
        // All of "device" within reach, but too much of it out of order (0.69).
        {{"--ecived"}, "unexpected argument '--ecived' found"},
        // Characters are compared whole: "t", three U+00EF and "le" are 0.75 to "tile" as six
        // characters, 0.45 as nine bytes.
        {{"--t\xc3\xaf\xc3\xaf\xc3\xafle"},
         "unexpected argument '--t\xc3\xaf\xc3\xaf\xc3\xafle' found",
         "a similar argument exists: '--tile'"},
        // No tip without a name, for short options, or for arguments after "--".
        {{"--=5"}, "unexpected argument '--=5' found"},
        {{"-tile"}, "unexpected argument '-tile' found"},
        {{"--", "--tiles"}, "unexpected argument '--tiles' found"},
    };
    for (const auto& c : cases) {
        expect_rejected(c);
    }
}

TEST(ParseArguments, AValueStartingWithADashGetsATipOnHowToPassIt) {
    // When an option needing a value is followed by a dash-led argument, that argument is quoted
    // whole in the tip, even with "=" inside, in the --option=value form. Later arguments such as
    // --workers do not change the outcome, since the first problem wins.
    constexpr auto TILE_MISSING = "a value is required for '--tile <TILE>' but none was supplied"sv;
    constexpr auto DEVICE_MISSING =
        "a value is required for '--device <DEVICE>' but none was supplied"sv;
    const RejectedCase cases[] = {
        {{"--tile", "-1"}, TILE_MISSING, "to pass '-1' as a value, use '--tile=-1'"},
        {{"--device", "-weird", "--workers"},
         DEVICE_MISSING,
         "to pass '-weird' as a value, use '--device=-weird'"},
        {{"--device", "--my=dev"},
         DEVICE_MISSING,
         "to pass '--my=dev' as a value, use '--device=--my=dev'"},
        {{"--tile", "---"}, TILE_MISSING, "to pass '---' as a value, use '--tile=---'"},
        {{"--tile", "-hV"}, TILE_MISSING, "to pass '-hV' as a value, use '--tile=-hV'"},
        // The tool's own options (a forgotten value, most likely) and the end of options get no
        // tip, nor does an argument that is not UTF-8, which no value may be.
        {{"--tile", "--workers"}, TILE_MISSING},
        {{"--tile", "--help=yes"}, TILE_MISSING},
        {{"--tile", "-h"}, TILE_MISSING},
        {{"--tile", "--"}, TILE_MISSING},
        {{"--tile", "--tile=3"}, TILE_MISSING},
        {{"--tile", "-\xff"}, TILE_MISSING},
        {{"--tile"}, TILE_MISSING},
    };
    for (const auto& c : cases) {
        expect_rejected(c);
    }
}

TEST(ParseArguments, ControlCharactersOfEchoedArgumentsAreShownEscaped) {
    const RejectedCase cases[] = {
        // C0 controls and DEL, wherever an argument is echoed.
        {{"5\x1b[2J"}, "unexpected argument '5\\u{1b}[2J' found"},
        {{"--\x1b]0;title\x07"}, "unexpected argument '--\\u{1b}]0;title\\u{7}' found"},
        {{"--tile", "\t5\r\n"},
         "invalid value '\\u{9}5\\u{d}\\u{a}' for '--tile <TILE>': invalid digit found in "
         "string"},
        {{"--tile=\x01\x1f"},
         "invalid value '\\u{1}\\u{1f}' for '--tile <TILE>': invalid digit found in string"},
        {{"--workers=\x7f"},
         "unexpected value '\\u{7f}' for '--workers' found; no more were expected"},
        {{"--tile", "-\x1b"},
         "a value is required for '--tile <TILE>' but none was supplied",
         "to pass '-\\u{1b}' as a value, use '--tile=-\\u{1b}'"},
        // C1 controls (U+0080..U+009F), which some terminals obey in UTF-8 text too.
        {{"\xc2\x80\xc2\x9b\xc2\x9f"}, "unexpected argument '\\u{80}\\u{9b}\\u{9f}' found"},
        // Printable text stays as it is: space, tilde, U+00A0, U+00FF, U+0100, other scripts.
        {{" ~\xc2\xa0\xc3\xbf\xc4\x80\xe2\x82\xac\\"},
         "unexpected argument ' ~\xc2\xa0\xc3\xbf\xc4\x80\xe2\x82\xac\\' found"},
    };
    for (const auto& c : cases) {
        expect_rejected(c);
    }
}

TEST(ParseArguments, HelpRequestsGiveTheHelpScreenWithStatusZero) {
    // Help wins over any problem that comes after it on the command line, including an unknown
    // option or invalid UTF-8. Each request gives status 0 and the identical screen.
    const std::vector<std::string_view> requests[] = {
        {"--help"},
        {"-h"},
        {"--help", "--tile", "x"},
        {"--workers", "--tile", "3", "-h"},
        {"-h", "--version"},
        {"--help", "\xff"},
    };
    for (const auto& arguments : requests) {
        const auto parsed = parse(arguments);
        ASSERT_FALSE(parsed.has_value()) << describe(arguments);
        EXPECT_EQ(parsed.error().kind, ExitRequest::Kind::Help) << describe(arguments);
        EXPECT_EQ(parsed.error().status(), 0);
        EXPECT_EQ(parsed.error().text, help_screen()) << describe(arguments);
    }
}

TEST(ParseArguments, HelpScreenFitsInOneHundredColumns) {
    const std::string text = parse({"--help"}).error().text;
    // Each line, from one newline to the next, must be at most 100 bytes at the default width.
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        EXPECT_LE(end - start, 100u) << text.substr(start, end - start);
        start = end + 1;
    }
}

// The words of a text, in order, whatever spaces and line breaks stand between them.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> all;
    std::string word;
    // The appended space flushes the final word. Only spaces and newlines separate words; a tab
    // stays inside a word.
    for (const char c : text + ' ') {
        if (c == ' ' || c == '\n') {
            if (!word.empty()) {
                all.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    return all;
}

TEST(ParseArguments, HelpScreenIsWrappedBetweenWordsToTheTerminalWidth) {
    struct WidthCase {
        std::size_t width;
        std::string expected;
    };
    std::vector<WidthCase> cases = {
        // From the fixed width up the screen is the same: it never grows past 100 columns.
        {exchange_live_state::HELP_WIDTH, help_screen()},
        {101, help_screen()},
        {250, help_screen()},
        {std::numeric_limits<std::size_t>::max(), help_screen()},
    };
    // Each entry pairs a narrower width with its expected wrapped screen.
    for (const auto& wrapped : exchange_live_state::expected::WRAPPED_HELP_SCREENS) {
        cases.push_back({wrapped.width, std::string(wrapped.text)});
    }
    for (const auto& c : cases) {
        const std::vector<std::string_view> arguments = {PROGRAM, "--help"};
        // The second argument is the wrap width. Calls without it give the same screen as
        // HELP_WIDTH does.
        const auto parsed = parse_arguments(arguments, c.width);
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error().kind, ExitRequest::Kind::Help);
        EXPECT_EQ(parsed.error().text, c.expected) << "width " << c.width;
    }
}

TEST(ParseArguments, HelpScreenAtEveryWidthKeepsItsWordsAndFitsWhereAWordCan) {
    const std::vector<std::string_view> arguments = {PROGRAM, "--help"};
    const std::vector<std::string> fixed_words = words(help_screen());
    // Widths 0 through 120 run from the narrowest case to past the 100-column cap. Wrapping may
    // move words between lines but must keep them all, in order.
    for (std::size_t width = 0; width <= 120; ++width) {
        const std::string text = parse_arguments(arguments, width).error().text;
        EXPECT_EQ(words(text), fixed_words) << "width " << width;
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            const std::string_view line = std::string_view(text).substr(start, end - start);
            start = end + 1;
            // Words are never split, so a line of one word may be too long; so may an option
            // alone on its line and the usage line, which are kept whole.
            const std::string_view trimmed =
                line.substr(std::min(line.find_first_not_of(' '), line.size()));
            const bool one_word = trimmed.find(' ') == std::string_view::npos;
            // A dash-led line without a double space is treated as an option on its own line,
            // since a double space marks the gap before its description.
            const bool option_alone =
                trimmed.starts_with('-') && trimmed.find("  ") == std::string_view::npos;
            if (!one_word && !option_alone && !line.starts_with("Usage: ")) {
                // The limit is the smaller of the width and 100, measured in bytes. For example,
                // width 40 allows 40 and width 120 allows 100.
                EXPECT_LE(line.size(), std::min<std::size_t>(width, 100))
                    << "width " << width << ": " << line;
            }
        }
    }
}

struct ProgramNameCase {
    std::vector<std::string_view> arguments;
    std::string_view shown;
};

TEST(ParseArguments, UsageLineNamesTheProgramByItsFileName) {
    // The stray "5" forces a diagnostic whose usage line shows the derived name. That name is the
    // last path component, with a trailing slash ignored. An empty path, "/", a path ending in
    // "..", or one that is not valid UTF-8 falls back to the command's own name. Control
    // characters in the name are escaped as in any echoed text.
    const ProgramNameCase cases[] = {
        {{"/usr/local/bin/exchange_live_state", "5"}, "exchange_live_state"},
        {{"./els", "5"}, "els"},
        {{"els", "5"}, "els"},
        {{"tools/els/", "5"}, "els"},
        {{"caf\xc3\xa9", "5"}, "caf\xc3\xa9"},
        {{"", "5"}, "vek-tests"},
        {{"/", "5"}, "vek-tests"},
        {{"bin/..", "5"}, "vek-tests"},
        {{"/usr/bin/els\xff", "5"}, "vek-tests"},
        {{"/tmp/els\x1b[31m\xc2\x9b", "5"}, "els\\u{1b}[31m\\u{9b}"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_arguments(c.arguments);
        ASSERT_FALSE(parsed.has_value()) << describe(c.arguments);
        EXPECT_EQ(parsed.error().text, diagnostic("unexpected argument '5' found", c.shown))
            << describe(c.arguments);
    }

    // The help screen's usage line derives the name the same way, escaping included.
    const std::vector<std::string_view> help = {"/opt/vek/els", "--help"};
    EXPECT_NE(parse_arguments(help).error().text.find("\nUsage: els [OPTIONS]\n"),
              std::string::npos);
    const std::vector<std::string_view> escaped_help = {"/opt/vek/els\x1b", "--help"};
    EXPECT_NE(parse_arguments(escaped_help).error().text.find("\nUsage: els\\u{1b} [OPTIONS]\n"),
              std::string::npos);
}

TEST(ParseArguments, AnEmptyArgumentListGivesTheDefaults) {
    // Not even a program path is needed: an empty span parses to the defaults.
    EXPECT_EQ(parse_arguments({}), Arguments{});
}

// Runs the process-level parse on a copy of the arguments, with the given descriptor sent to
// the captured standard error and the other standard stream discarded, so that the captured text
// shows which stream the parser wrote to.
void parse_process_arguments(std::vector<std::string> arguments, int shown_descriptor) {
    // This runs inside the death test's child process, so redirecting the standard descriptors
    // leaves the test runner's own streams alone.
    const int null = open("/dev/null", O_WRONLY);
    if (shown_descriptor == STDOUT_FILENO) {
        // Standard output is pointed at the captured standard error and the real standard error at
        // /dev/null, so only what went to standard output is seen.
        dup2(STDERR_FILENO, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
    } else {
        // Otherwise standard error stays captured and standard output is discarded.
        dup2(null, STDOUT_FILENO);
    }
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    // argv ends with a null pointer like a real one, and argc does not count it.
    argv.push_back(nullptr);
    (void)Arguments::parse(static_cast<int>(arguments.size()), argv.data());
    std::exit(99);  // parse returned, which it must not do for these command lines
}

TEST(ArgumentsParseDeathTest, HelpGoesToStandardOutputWithStatusZero) {
    // Help seen through standard output shows the usage line; seen through standard error, the
    // captured text must be empty.
    EXPECT_EXIT(parse_process_arguments({"/opt/els", "--help"}, STDOUT_FILENO),
                testing::ExitedWithCode(0), "Usage: els \\[OPTIONS\\]");
    EXPECT_EXIT(parse_process_arguments({"/opt/els", "--help"}, STDERR_FILENO),
                testing::ExitedWithCode(0), "^$");
}

TEST(ArgumentsParseDeathTest, DiagnosticGoesToStandardErrorWithStatusTwo) {
    // A diagnostic appears on standard error with status 2, and nothing reaches standard output.
    EXPECT_EXIT(parse_process_arguments({"/opt/els", "5"}, STDERR_FILENO),
                testing::ExitedWithCode(2), "^error: unexpected argument '5' found\n");
    EXPECT_EXIT(parse_process_arguments({"/opt/els", "5"}, STDOUT_FILENO),
                testing::ExitedWithCode(2), "^$");
}

TEST(ArgumentsParse, ReturnsTheArgumentsOfAnAcceptedCommandLine) {
    std::string program = "els";
    std::string option = "--tile=9";
    // For an accepted line, Arguments::parse returns normally instead of exiting, and gives the
    // parsed tiles.
    char* argv[] = {program.data(), option.data(), nullptr};
    EXPECT_EQ(Arguments::parse(2, argv), with_tiles({9}));
}

}  // namespace
