// The text output for a person: the summary, the map of the card as it lies, its legend and the
// flagged tiles; in colour only on a terminal that has not asked for none.

#include <gtest/gtest.h>

#include <unistd.h>

#include <fmt/format.h>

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
        text += fmt::format("{:>4} {}\n", row, std::string(64, '.'));
    }
    return text;
}

TEST(TextMap, TheDemoCardAsAPersonSeesIt) {
    const auto run = run_triage(example_card("stopped-supervisors.card"), {});
    EXPECT_EQ(run.status, FLAGGED);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(
        run.out,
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
            "   2 ..E............................E................................\n" +
            quiet_rows(3, 3) +
            "   4 ....x...........................................................\n"
            "   5 .........................................x......................\n" +
            quiet_rows(6, 7) +
            "   8 ..E.............................................................\n" +
            quiet_rows(9, 22) +
            ". running  - inactive  S supervisor stopped  N not progressing  E receive error\n"
            "x exchange state  W worker exception  ? unreadable\n"
            "\n"
            "flagged tiles:\n"
            "logical 5, physical 130 (row 2, column 2): receive error Address; supervisor stopped "
            "(state 2); exchange state dcount=4 exchangeCtl=0x00000a1f\n"
            "logical 17, physical 514 (row 8, column 2): receive error InstructionClash\n"
            "logical 100, physical 260 (row 4, column 4): exchange state dcount=16 "
            "exchangeCtl=0x00000301\n"
            "logical 731, physical 159 (row 2, column 31): receive error Workers; supervisor "
            "stopped (state 3)\n"
            "logical 1000, physical 361 (row 5, column 41): exchange state dcount=1 "
            "exchangeCtl=0x00000010\n");
    for (const auto& line : lines(run.out)) {
        if (line.find("flagged") == std::string::npos && !line.starts_with("logical ")) {
            EXPECT_LE(line.size(), 80U) << line;
        }
    }
    expect_card_unchanged(run);
}

TEST(TextMap, ANothingFlaggedCardSaysSo) {
    const auto run = run_triage(RUNNING_CARD, {});
    EXPECT_EQ(run.status, NOTHING_FLAGGED);
    EXPECT_TRUE(run.out.starts_with("vek-triage: /dev/vek0: 1472 tiles, 0 flagged\n")) << run.out;
    EXPECT_TRUE(run.out.ends_with("\nflagged tiles: none\n")) << run.out;
}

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
    const ColourCase cases[] = {
        {"terminal", true, {}, true},
        {"terminal with NO_COLOR", true, {{"NO_COLOR", "1"}}, false},
        {"terminal with NO_COLOR empty", true, {{"NO_COLOR", ""}}, true},
        {"pipe", false, {}, false},
    };
    // The receive error of logical 5 at row 2, column 2, in bold red.
    const std::string red_e = "\x1b[1;31mE\x1b[0m";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // script(1) runs the command with a terminal of its own as standard output.
        RunOptions options{.environment = c.environment};
        if (c.terminal) {
            options.shell_prefix = "script -qec \"";
            options.shell_suffix = "\" /dev/null";
        } else {
            options.shell_suffix = " | cat; exit ${PIPESTATUS[0]}";
        }
        const auto run = run_triage(example_card("stopped-supervisors.card"), {}, options);
        EXPECT_EQ(run.status, FLAGGED) << run.err;
        EXPECT_EQ(run.out.find("   2 ..E....") != std::string::npos, !c.coloured) << run.out;
        EXPECT_EQ(run.out.find("   2 .." + red_e + ".") != std::string::npos, c.coloured)
            << run.out;
        EXPECT_EQ(run.out.find('\x1b') != std::string::npos, c.coloured) << run.out;
        expect_card_unchanged(run);
    }
}

}  // namespace
}  // namespace vek_triage::end_to_end
