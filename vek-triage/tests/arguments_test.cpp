// vek-triage's own options, their values and the options that go together; that the conventions
// it shares with exchange_live_state (tips, escaped echoes, the help screen's width) reach its own
// options and texts. The conventions themselves are tested with the tool.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "expected_texts.hpp"
#include "vek_triage/arguments.hpp"
#include "vek_version/vek_version.hpp"

namespace vek_triage {
namespace {

using namespace std::chrono_literals;

// parse_arguments takes the whole argv, program name first, so each case's options get
// "vek-triage" put in front.
std::expected<Arguments, vek_command::ExitRequest> parse(std::vector<std::string_view> arguments) {
    arguments.insert(arguments.begin(), "vek-triage");
    return parse_arguments(arguments);
}

// A command line and the Arguments it must parse to, compared with operator==.
struct AcceptedCase {
    std::vector<std::string_view> arguments;
    Arguments expected;
};

// Starts from the defaults and applies one lambda, so each case states only the fields it expects
// to differ.
Arguments with(auto change) {
    Arguments arguments;
    change(arguments);
    return arguments;
}

// Each case must parse; on failure the diagnostic text is printed before the test stops.
TEST(TriageArguments, AcceptedCommandLines) {
    const AcceptedCase cases[] = {
        {{}, Arguments{}},
        {{"--device", "/dev/vek2"}, with([](Arguments& a) { a.devices = {"/dev/vek2"}; })},
        // Several cards, in the order given; --all instead of a list.
        {{"--device", "/dev/vek2", "--device=/dev/vek0", "--device", "/dev/vek2"},
         with([](Arguments& a) {
             // Repeats are kept and the order is that of the command line, whether the value
             // follows as a separate word or after '='.
             a.devices = {"/dev/vek2", "/dev/vek0", "/dev/vek2"};
         })},
        {{"--all", "--openmetrics", "--output", "vek.prom"}, with([](Arguments& a) {
             a.all_cards = true;
             a.format = OutputFormat::OpenMetrics;
             a.output = "vek.prom";
         })},
        {{"--progress"}, with([](Arguments& a) {
             // --progress alone means 3 samples 20 ms apart.
             a.progress = ProgressSampling{3, 20ms};
         })},
        {{"--progress", "--samples", "5", "--interval=1s"}, with([](Arguments& a) {
             // Durations are held in milliseconds, so 1s becomes 1000ms.
             a.progress = ProgressSampling{5, 1000ms};
         })},
        {{"--interval", "0ms", "--progress", "--samples=100"}, with([](Arguments& a) {
             // --interval may come before --progress; 0ms is the interval's lower end and 100 the
             // samples' upper end.
             a.progress = ProgressSampling{100, 0ms};
         })},
        {{"--progress", "--interval", "60s", "--samples", "2"}, with([](Arguments& a) {
             // 60s is the interval's upper end and 2 the samples' lower end.
             a.progress = ProgressSampling{2, 60000ms};
         })},
        {{"--workers"}, with([](Arguments& a) { a.workers = true; })},
        {{"--json"}, with([](Arguments& a) { a.format = OutputFormat::JsonLines; })},
        {{"--openmetrics"}, with([](Arguments& a) { a.format = OutputFormat::OpenMetrics; })},
        {{"--svg", "map.svg", "--json"}, with([](Arguments& a) {
             a.svg = "map.svg";
             a.format = OutputFormat::JsonLines;
         })},
        // A snapshot gives any output; the program names its counters.
        {{"--from", "s.jsonl", "--openmetrics", "--program", "t.elf", "--output", "m.prom"},
         with([](Arguments& a) {
             a.from = "s.jsonl";
             a.format = OutputFormat::OpenMetrics;
             a.program = "t.elf";
             a.output = "m.prom";
         })},
        // The cards now, or another snapshot, against a snapshot.
        {{"--compare", "then.jsonl", "--from", "now.jsonl", "--json"}, with([](Arguments& a) {
             a.compare = "then.jsonl";
             a.from = "now.jsonl";
             a.format = OutputFormat::JsonLines;
         })},
        // A watch's interval, in each unit, at both ends of its range.
        {{"--watch", "100ms", "--all"}, with([](Arguments& a) {
             // 100ms is the lowest interval --watch takes.
             a.watch = 100ms;
             a.all_cards = true;
         })},
        {{"--watch=2s", "--progress"}, with([](Arguments& a) {
             a.watch = 2000ms;
             a.progress = ProgressSampling{3, 20ms};
         })},
        {{"--watch", "1440min", "--output", "vek.prom", "--openmetrics"}, with([](Arguments& a) {
             // 1440min is its highest, 1440 × 60 000 = 86 400 000 ms.
             a.watch = 86'400'000ms;
             a.output = "vek.prom";
             a.format = OutputFormat::OpenMetrics;
         })},
    };
    for (const auto& c : cases) {
        const auto parsed = parse(c.arguments);
        ASSERT_TRUE(parsed) << parsed.error().text;
        // The device count is printed beside a mismatch as a quick hint of which case failed.
        EXPECT_EQ(*parsed, c.expected) << parsed->devices.size();
    }
}

// A command line that must fail, with the message expected::diagnostic wraps into the whole error
// text.
struct RejectedCase {
    std::vector<std::string_view> arguments;
    std::string_view message;
};

// Covers values out of range or malformed, options that need --progress, options used twice, and
// pairs that cannot be combined.
TEST(TriageArguments, RejectedCommandLines) {
    const RejectedCase cases[] = {
        {{"--progress", "--samples", "1"},
         "invalid value '1' for '--samples <N>': 1 is not in 2..=100"},
        {{"--progress", "--samples", "101"},
         "invalid value '101' for '--samples <N>': 101 is not in 2..=100"},
        {{"--progress", "--samples", "3x"},
         "invalid value '3x' for '--samples <N>': invalid digit found in string"},
        {{"--progress", "--interval", "20"},
         "invalid value '20' for '--interval <DURATION>': a duration needs its unit: ms or s, as "
         "in 20ms"},
        {{"--progress", "--interval", "ms"},
         "invalid value 'ms' for '--interval <DURATION>': cannot parse integer from empty string"},
        {{"--progress", "--interval", "1.5s"},
         "invalid value '1.5s' for '--interval <DURATION>': invalid digit found in string"},
        {{"--progress", "--interval", "61s"},
         "invalid value '61s' for '--interval <DURATION>': 61s is not in 0ms..=60s"},
        {{"--progress", "--interval", "60001ms"},
         "invalid value '60001ms' for '--interval <DURATION>': 60001ms is not in 0ms..=60s"},
        {{"--progress", "--interval=-1ms"},
         "invalid value '-1ms' for '--interval <DURATION>': -1ms is not in 0ms..=60s"},
        {{"--svg="}, "invalid value '' for '--svg <FILE>': a file name cannot be empty"},
        {{"--samples", "3"}, "the argument '--samples <N>' requires '--progress'"},
        {{"--interval", "5ms", "--workers"},
         "the argument '--interval <DURATION>' requires '--progress'"},
        {{"--openmetrics", "--json"}, "the argument '--json' cannot be used with '--openmetrics'"},
        {{"--json", "--json"}, "the argument '--json' cannot be used multiple times"},
        {{"--tile", "5"}, "unexpected argument '--tile' found"},
        {{"--all", "--device", "/dev/vek1"},
         "the argument '--all' cannot be used with '--device <DEVICE>'"},
        {{"--all", "--all"}, "the argument '--all' cannot be used multiple times"},
        {{"--svg", "map.svg", "--all"},
         "the argument '--svg <FILE>' draws one card: it cannot be used with '--all'"},
        {{"--device", "/dev/vek0", "--svg", "map.svg", "--device", "/dev/vek1"},
         "the argument '--svg <FILE>' draws one card: it cannot be used with '--device <DEVICE>'"},
        {{"--output="}, "invalid value '' for '--output <FILE>': a file name cannot be empty"},
        {{"--from="}, "invalid value '' for '--from <FILE>': a file name cannot be empty"},
        // A snapshot is read instead of the cards: nothing to open, nothing more to read.
        {{"--from", "s.jsonl", "--device", "/dev/vek1"},
         "the argument '--from <FILE>' cannot be used with '--device <DEVICE>'"},
        {{"--all", "--from", "s.jsonl"},
         "the argument '--from <FILE>' cannot be used with '--all'"},
        {{"--from", "s.jsonl", "--progress"},
         "the argument '--from <FILE>' cannot be used with '--progress'"},
        {{"--workers", "--from", "s.jsonl"},
         "the argument '--from <FILE>' cannot be used with '--workers'"},
        {{"--compare="}, "invalid value '' for '--compare <FILE>': a file name cannot be empty"},
        // A comparison is an output of its own.
        {{"--compare", "s.jsonl", "--openmetrics"},
         "the argument '--compare <FILE>' cannot be used with '--openmetrics'"},
        {{"--flagged-tiles", "--compare", "s.jsonl"},
         "the argument '--compare <FILE>' cannot be used with '--flagged-tiles'"},
        {{"--compare", "s.jsonl", "--watch", "1s"},
         "the argument '--compare <FILE>' cannot be used with '--watch <DURATION>'"},
        {{"--watch", "1s", "--from", "s.jsonl"},
         "the argument '--from <FILE>' cannot be used with '--watch <DURATION>'"},
        {{"--watch", "99ms"},
         "invalid value '99ms' for '--watch <DURATION>': 99ms is not in "
         "100ms..=1440min"},
        {{"--watch", "0s"},
         "invalid value '0s' for '--watch <DURATION>': 0s is not in 100ms..=1440min"},
        {{"--watch", "1441min"},
         "invalid value '1441min' for '--watch <DURATION>': 1441min is not in 100ms..=1440min"},
        {{"--watch", "5"},
         "invalid value '5' for '--watch <DURATION>': a duration needs its unit: ms, s or min, as "
         "in 2s"},
        {{"--watch", "1.5s"},
         "invalid value '1.5s' for '--watch <DURATION>': invalid digit found in string"},
        {{"--watch", "1s", "--svg", "map.svg"},
         "the argument '--watch <DURATION>' cannot be used with '--svg <FILE>'"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse(c.arguments);
        // The message is printed if a case wrongly parses, since no error text exists then.
        ASSERT_FALSE(parsed) << c.message;
        // Every rejection here is a usage error with status 2.
        EXPECT_EQ(parsed.error().status(), 2);
        EXPECT_EQ(parsed.error().text, expected::diagnostic(c.message));
    }
}

// A rejection that may carry a tip; the cases with an empty tip are those where the '-' value is
// an option itself or the value is checked by vek-triage.
struct TipCase {
    std::vector<std::string_view> arguments;
    std::string_view message;
    std::string_view tip;
};

// --version wins even after --json and --openmetrics, which would otherwise be rejected together;
// it exits with status 0 and prints only the name and version.
TEST(TriageArguments, VersionIsPrintedLikeHelpWhateverElseIsGiven) {
    for (const auto& arguments :
         {std::vector<std::string_view>{"--version"},
          std::vector<std::string_view>{"--json", "--openmetrics", "--version"}}) {
        const auto parsed = parse(arguments);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().status(), 0);
        EXPECT_EQ(parsed.error().text, "vek-triage " + std::string(vek_version::VERSION) + "\n");
    }
}

TEST(TriageArguments, DiagnosticsGiveTipsAndEscapeWhatTheyEcho) {
    const TipCase cases[] = {
        // A mistyped option: the most similar of vek-triage's own.
        {{"--worker"},
         "unexpected argument '--worker' found",
         "a similar argument exists: '--workers'"},
        {{"--open-metrics"},
         "unexpected argument '--open-metrics' found",
         "a similar argument exists: '--openmetrics'"},
        {{"--Samples=3"},
         "unexpected argument '--Samples' found",
         "a similar argument exists: '--samples'"},
        // A value that starts with '-', unless it is one of vek-triage's options.
        {{"--progress", "--interval", "-5ms"},
         "a value is required for '--interval <DURATION>' but none was supplied",
         "to pass '-5ms' as a value, use '--interval=-5ms'"},
        {{"--svg", "-map\x1b.svg"},
         "a value is required for '--svg <FILE>' but none was supplied",
         "to pass '-map\\u{1b}.svg' as a value, use '--svg=-map\\u{1b}.svg'"},
        {{"--svg", "--json"}, "a value is required for '--svg <FILE>' but none was supplied", ""},
        // Control characters of the values vek-triage checks itself.
        {{"--progress", "--samples", "3\x1b[2J"},
         "invalid value '3\\u{1b}[2J' for '--samples <N>': invalid digit found in string",
         ""},
        {{"--progress", "--interval", "\a1s"},
         "invalid value '\\u{7}1s' for '--interval <DURATION>': invalid digit found in string",
         ""},
    };
    for (const auto& c : cases) {
        const auto parsed = parse(c.arguments);
        ASSERT_FALSE(parsed) << c.message;
        EXPECT_EQ(parsed.error().status(), 2);
        // The program name is given explicitly here, unlike in the rejected cases.
        EXPECT_EQ(parsed.error().text, expected::diagnostic(c.message, "vek-triage", c.tip));
    }
}

TEST(TriageArguments, OptionsThatDoNotGoTogetherNameTheProgramEscaped) {
    const std::vector<std::string_view> arguments = {"/tmp/triage\x1b[31m", "--json",
                                                     "--openmetrics"};
    const auto parsed = parse_arguments(arguments);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().text,
              expected::diagnostic("the argument '--json' cannot be used with '--openmetrics'",
                                   "triage\\u{1b}[31m"));
}

// HELP_WIDTH and 300 columns give the same default screen, so a wide terminal does not stretch it;
// 70 and 50 columns each have their own layout.
TEST(TriageArguments, HelpScreenIsLaidOutForTheTerminalWidth) {
    const std::pair<std::size_t, std::string> cases[] = {
        {vek_command::HELP_WIDTH, expected::help_screen()},
        {300, expected::help_screen()},
        {70, std::string(expected::HELP_SCREEN_70)},
        {50, std::string(expected::HELP_SCREEN_50)},
    };
    for (const auto& [width, text] : cases) {
        const std::vector<std::string_view> arguments = {"vek-triage", "-h"};
        // The terminal width is the second argument of parse_arguments.
        const auto parsed = parse_arguments(arguments, width);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().status(), 0);
        EXPECT_EQ(parsed.error().text, text) << "width " << width;
    }
}

// --help after another option still prints the full help screen with status 0.
TEST(TriageArguments, HelpNamesTheOptionsThatStopContexts) {
    const auto parsed = parse({"--json", "--help"});
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().status(), 0);
    EXPECT_EQ(parsed.error().text, expected::help_screen());
}

}  // namespace
}  // namespace vek_triage
