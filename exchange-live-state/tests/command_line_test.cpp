// The built tool's command line: help and every kind of command-line error, with the card never
// touched.

#include <gtest/gtest.h>

#include "expected_texts.hpp"
#include "terminal_run.hpp"
#include "tool_run.hpp"

namespace exchange_live_state::end_to_end {
namespace {

using expected::diagnostic;
using expected::diagnostic_with_tip;

// Every test here starts from this card text, so a run that gets past the command line has a card
// to open and the tests can check whether it did.
constexpr const char* FOUR_TILE_CARD = "tiles 4\ndefault supervisor state 1\n";

// Each help flag sits between `--workers` and the unknown `--bogus`, yet the run must exit 0 with
// only the help screen, and the empty driver-call list shows the device was never opened.
TEST(CommandLine, HelpGoesToStandardOutputWithStatusZero) {
    for (const char* help : {"--help", "-h"}) {
        const auto run = run_tool(FOUR_TILE_CARD, {"--workers", help, "--bogus"});
        EXPECT_EQ(run.status, 0) << help;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, expected::help_screen());
        // ASSERT rather than EXPECT, because the next line dereferences the card and must not run
        // when there is none.
        ASSERT_TRUE(run.card);
        EXPECT_TRUE(run.card->driver_calls().empty());
    }
}

// One command line the tool must refuse, with the message it must print and, when the parser
// suggests something, the tip shown under it.
struct Rejected {
    std::vector<std::string> arguments;
    std::string message;
    std::string tip = {};  // none when empty
};

TEST(CommandLine, ErrorsGoToStandardErrorWithStatusTwoBeforeTheDeviceIsOpened) {
    // The cases cover unknown arguments, missing values, bad numbers and repeated options;
    // `070000` reads as decimal 70000, not octal, so it fails the 0..=65535 range like `65536`,
    // while `-1` is taken as an option and so leaves `--tile` without a value.
    const Rejected cases[] = {
        {{"--version"}, "unexpected argument '--version' found"},
        {{"-V"}, "unexpected argument '-V' found"},
        {{"5"}, "unexpected argument '5' found"},
        {{"--dev", "/dev/vek0"},
         "unexpected argument '--dev' found",
         "a similar argument exists: '--device'"},
        {{"--tile"}, "a value is required for '--tile <TILE>' but none was supplied"},
        {{"--device"}, "a value is required for '--device <DEVICE>' but none was supplied"},
        {{"--tile", "abc"},
         "invalid value 'abc' for '--tile <TILE>': invalid digit found in string"},
        {{"--tile=65536"}, "invalid value '65536' for '--tile <TILE>': 65536 is not in 0..=65535"},
        {{"--tile", "070000"},
         "invalid value '070000' for '--tile <TILE>': 70000 is not in 0..=65535"},
        {{"--tile="},
         "invalid value '' for '--tile <TILE>': cannot parse integer from empty string"},
        {{"--tile=99999999999999999999"},
         "invalid value '99999999999999999999' for '--tile <TILE>': number too large to fit in "
         "target type"},
        {{"--device", "a", "--device", "b"},
         "the argument '--device <DEVICE>' cannot be used multiple times"},
        {{"--workers", "--workers"}, "the argument '--workers' cannot be used multiple times"},
        {{"--program-counter", "--program-counter"},
         "the argument '--program-counter' cannot be used multiple times"},
        {{"--workers=true"},
         "unexpected value 'true' for '--workers' found; no more were expected"},
        // Tips on what may have been meant, and control characters shown escaped.
        {{"--tiles", "5"},
         "unexpected argument '--tiles' found",
         "a similar argument exists: '--tile'"},
        {{"--tile", "-1"},
         "a value is required for '--tile <TILE>' but none was supplied",
         "to pass '-1' as a value, use '--tile=-1'"},
        {{"--tile", "5\x1b[2J\xc2\x9b"},
         "invalid value '5\\u{1b}[2J\\u{9b}' for '--tile <TILE>': invalid digit found in string"},
    };
    // Every refusal must give status 2, print nothing on standard output and make no driver call,
    // so parsing ends before the card is touched.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto run = run_tool(FOUR_TILE_CARD, c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // An empty tip selects the plain diagnostic; any other tip selects the form that shows it.
        EXPECT_EQ(run.err,
                  c.tip.empty() ? diagnostic(c.message) : diagnostic_with_tip(c.message, c.tip));
        ASSERT_TRUE(run.card);
        EXPECT_TRUE(run.card->driver_calls().empty()) << "the device was touched";
    }
}

// Runs the tool under a pseudo-terminal of a given width and compares the whole screen with the
// expected help text.
TEST(CommandLine, HelpOnATerminalIsWrappedToItsWidth) {
    struct WidthCase {
        unsigned short columns;
        std::string expected;
    };
    // 200 columns and an unknown width of 0 both give the unwrapped screen, which is never wider
    // than 100 columns.
    std::vector<WidthCase> cases = {
        {200, expected::help_screen()},  // never wider than 100 columns
        {0, expected::help_screen()},    // a terminal that does not know its width
    };
    for (const auto& wrapped : expected::WRAPPED_HELP_SCREENS) {
        // Each wrapped screen is checked at exactly its own width: 60 and 50 keep the texts beside
        // the options, 49 puts them below.
        cases.push_back({static_cast<unsigned short>(wrapped.width), std::string(wrapped.text)});
    }
    for (const auto& c : cases) {
        // The program name is `exchange_live_state`, so the usage line matches `TOOL_NAME`.
        const auto run = run_on_terminal({"exchange_live_state", "--help"}, c.columns);
        EXPECT_EQ(run.status, 0) << c.columns << " columns";
        EXPECT_EQ(run.screen, c.expected) << c.columns << " columns";
    }
}

TEST(CommandLine, ControlCharactersNeverReachTheTerminalRaw) {
    // A program name and an argument that would recolour the terminal and retitle its window.
    const auto run = run_on_terminal({"els\x1b[31m", "--tile", "\x1b]0;owned\x07"}, 80);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.screen, diagnostic("invalid value '\\u{1b}]0;owned\\u{7}' for '--tile <TILE>': "
                                     "invalid digit found in string",
                                     "els\\u{1b}[31m"));
    // No byte below 0x20 other than a newline may reach the screen, so ESC (0x1b) and BEL (0x07)
    // can only appear in their escaped form.
    for (const char c : run.screen) {
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
    }
}

TEST(CommandLine, AcceptedFormsReachTheDevice) {
    // Repeated `--tile`, a leading plus sign, combined flags and an explicit device are all
    // accepted: each exits 0 and calls the driver at least once.
    const std::vector<std::string> accepted[] = {
        {"--tile", "0", "--tile=65535"},
        {"--tile=+2"},
        {"--workers", "--program-counter", "--tile", "1"},
        {"--device", "/dev/vek0"},
    };
    for (const auto& arguments : accepted) {
        const auto run = run_tool(FOUR_TILE_CARD, arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        ASSERT_TRUE(run.card);
        EXPECT_FALSE(run.card->driver_calls().empty());
    }
}

}  // namespace
}  // namespace exchange_live_state::end_to_end
