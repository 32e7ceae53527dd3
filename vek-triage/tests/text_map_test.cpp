// The text output for a person: the summary, the map of the card as it lies, its legend and the
// flagged tiles; in colour only on a terminal that has not asked for none.

#include <gtest/gtest.h>

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "triage_run.hpp"

namespace vek_triage::end_to_end {
namespace {

// Rows without anything of note.
std::string quiet_rows(int first, int last) {
    std::string text;
    for (int row = first; row <= last; ++row) {
        // Each row number is right-aligned in four columns and followed by one space, so the 64
        // tiles start in column 5, under the two header lines; for example, row 9 gives "   9 "
        // and then 64 dots.
        text += fmt::format("{:>4} {}\n", row, std::string(64, '.'));
    }
    return text;
}

// The columns a UTF-8 line takes: one per character.
std::size_t columns(const std::string& line) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so only the other bytes are counted.
    // The en dash U+2013 takes three bytes (E2 80 93) but counts as one column.
    return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The demo card's flagged tiles, one line each, as --flagged-tiles lists them.
const std::string DEMO_FLAGGED_TILES =
    "flagged tiles:\n"
    "logical 5, physical 130 (row 2, column 2): receive error Address; supervisor stopped "
    "(state 2); exchange state dcount=4 exchangeCtl=0x00000a1f\n"
    "logical 17, physical 514 (row 8, column 2): receive error InstructionClash\n"
    "logical 100, physical 260 (row 4, column 4): exchange state dcount=16 "
    "exchangeCtl=0x00000301\n"
    "logical 731, physical 159 (row 2, column 31): receive error Workers; supervisor "
    "stopped (state 3)\n"
    "logical 1000, physical 361 (row 5, column 41): exchange state dcount=1 "
    "exchangeCtl=0x00000010\n";

// The demo card's whole default output is matched byte for byte, then each line is checked against
// 80 columns, and the run is repeated with --flagged-tiles.
TEST(TextMap, TheDemoCardAsAPersonSeesIt) {
    const auto run = run_triage(example_card("stopped-supervisors.card"), {});
    EXPECT_EQ(run.status, FLAGGED);
    EXPECT_EQ(run.err, "");
    // 1472 tiles in rows of 64 make rows 0–22. A tile lies at row physical/64 and column
    // physical%64, so physical 130 and 159 both fall in row 2, at columns 2 and 31, where the two
    // S marks appear.
    const std::string text =
        "vek-triage: /dev/vek0: 1472 tiles, 5 flagged\n"
        "supervisors: 1469 running, 2 stopped, 1 inactive\n"
        "receive errors: 3 tiles (InstructionClash 1, Address 1, Workers 1)\n"
        "exchange state: 3 tiles\n"
        "not progressing: not sampled (--progress)\n"
        "worker exceptions: not read (--workers)\n"
        "unreadable: 0 tiles\n"
        "\n"
        "     0         1         2         3         4         5         6\n"
        "     0123456789012345678901234567890123456789012345678901234567890123\n" +
        quiet_rows(0, 1) +
        "   2 ..S............................S................................\n" +
        quiet_rows(3, 3) +
        "   4 ....x...........................................................\n"
        "   5 .........................................x......................\n" +
        quiet_rows(6, 7) +
        "   8 ..E.............................................................\n" +
        quiet_rows(9, 22) +
        // The legend in the order of precedence: a tile with two conditions (logical 5 is
        // stopped and has a receive error) shows the first.
        "each tile shows its most serious condition, in this order:\n"
        "? unreadable  W worker exception  S supervisor stopped  E receive error\n"
        "N not progressing  x exchange state  - inactive  . running\n"
        "\n"
        "6 classes of tiles alike, largest first (5 outliers):\n"
        ". 1467 tiles: supervisor running\n"
        "    logical 0\u20134, 6\u201316, 18\u201399, 101\u2013730, 732\u2013999, "
        "1001\u20131471\n"
        "    rows 0\u201322, columns 0\u201363 (1467 of 1472)\n"
        "    look at 0: exchange_live_state --tile 0\n"
        "S 1 tile, outlier: supervisor stopped (state 2); receive error Address;\n"
        "    exchange state\n"
        "    logical 5\n"
        "    row 2, column 2\n"
        "    look at 5: exchange_live_state --tile 5\n"
        "E 1 tile, outlier: receive error InstructionClash; supervisor running\n"
        "    logical 17\n"
        "    row 8, column 2\n"
        "    look at 17: exchange_live_state --tile 17\n"
        "x 1 tile, outlier: exchange state; supervisor running\n"
        "    logical 100\n"
        "    row 4, column 4\n"
        "    look at 100: exchange_live_state --tile 100\n"
        "S 1 tile, outlier: supervisor stopped (state 3); receive error Workers\n"
        "    logical 731\n"
        "    row 2, column 31\n"
        "    look at 731: exchange_live_state --tile 731\n"
        "x 1 tile, outlier: exchange state; supervisor inactive\n"
        "    logical 1000\n"
        "    row 5, column 41\n"
        "    look at 1000: exchange_live_state --tile 1000\n";
    EXPECT_EQ(run.out, text);
    // The width is measured with columns() rather than size(), because the en dashes in the class
    // ranges would otherwise count three each.
    for (const auto& line : lines(run.out)) {
        EXPECT_LE(columns(line), 80U) << line;
    }
    // --flagged-tiles adds today's one line per flagged tile after the classes.
    const auto listed = run_triage(example_card("stopped-supervisors.card"), {"--flagged-tiles"});
    // The listing follows the unchanged default text after one blank line, so adding the flag
    // changes nothing before it.
    EXPECT_EQ(listed.out, text + "\n" + DEMO_FLAGGED_TILES);
    expect_card_unchanged(run);
}

TEST(TextMap, ANothingFlaggedCardSaysSo) {
    const auto run = run_triage(IDLE_CARD, {});
    EXPECT_EQ(run.status, NOTHING_FLAGGED);
    // On the idle card every tile is running, so only the start and the single class at the end
    // are checked, not the 23 quiet rows between them.
    EXPECT_TRUE(run.out.starts_with("vek-triage: /dev/vek0: 1472 tiles, 0 flagged\n")) << run.out;
    EXPECT_TRUE(
        run.out.ends_with("\n1 class of tiles alike, largest first (no outliers):\n"
                          ". 1472 tiles: supervisor running\n"
                          "    logical 0\u20131471\n"
                          "    rows 0\u201322, columns 0\u201363\n"
                          "    look at 0: exchange_live_state --tile 0\n"))
        << run.out;
    // With nothing flagged, the listing is one line saying none rather than an empty heading.
    const auto listed = run_triage(IDLE_CARD, {"--flagged-tiles"});
    EXPECT_TRUE(listed.out.ends_with("\nflagged tiles: none\n")) << listed.out;
}

// A case sets whether standard output is a terminal, adds variables to the run's environment, and
// states whether colour is expected.
struct ColourCase {
    const char* name;
    bool terminal;
    std::vector<std::pair<std::string, std::string>> environment;
    bool coloured;
};

TEST(TextMap, ColourOnlyOnATerminalWithoutNoColor) {
    if (::access("/usr/bin/script", X_OK) != 0) {
        GTEST_SKIP() << "script (Debian bsdutils) is not installed: no terminal to run on";
    }
    // The case with an empty NO_COLOR still expects colour: only a non-empty value turns colour
    // off.
    const ColourCase cases[] = {
        {"terminal", true, {}, true},
        {"terminal with NO_COLOR", true, {{"NO_COLOR", "1"}}, false},
        {"terminal with NO_COLOR empty", true, {{"NO_COLOR", ""}}, true},
        {"pipe", false, {}, false},
    };
    // The stopped supervisor of logical 5 at row 2, column 2, in bold yellow.
    const std::string yellow_s = "\x1b[1;33mS\x1b[0m";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // script(1) runs the command with a terminal of its own as standard output.
        RunOptions options{.environment = c.environment};
        // script -qec runs the command quietly with a terminal of its own and returns the
        // command's exit status, so the FLAGGED status is still seen; its typescript goes to
        // /dev/null.
        if (c.terminal) {
            options.shell_prefix = "script -qec \"";
            options.shell_suffix = "\" /dev/null";
        } else {
            // Piping through cat makes standard output a pipe. Exiting with PIPESTATUS[0] keeps
            // the status of vek-triage rather than that of cat, which relies on the shell being
            // bash.
            options.shell_suffix = " | cat; exit ${PIPESTATUS[0]}";
        }
        const auto run = run_triage(example_card("stopped-supervisors.card"), {}, options);
        EXPECT_EQ(run.status, FLAGGED) << run.err;
        // The plain S appears only when colour is off, and the yellow S only when it is on. This
        // shows the colour wraps the glyph itself rather than being added beside it.
        EXPECT_EQ(run.out.find("   2 ..S....") != std::string::npos, !c.coloured) << run.out;
        EXPECT_EQ(run.out.find("   2 .." + yellow_s + ".") != std::string::npos, c.coloured)
            << run.out;
        // Any escape byte at all must appear only in the coloured cases, so no other sequence can
        // reach uncoloured output unnoticed.
        EXPECT_EQ(run.out.find('\x1b') != std::string::npos, c.coloured) << run.out;
        // Every terminal, environment and pipe case must leave the card as it was.
        expect_card_unchanged(run);
    }
}

}  // namespace
}  // namespace vek_triage::end_to_end
