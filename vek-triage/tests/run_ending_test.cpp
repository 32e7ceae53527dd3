// How a run ends: the exit status for each outcome and the error report of a failure that is not
// about one tile. Signals, which end a run by themselves, are in run_safety_test.cpp.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "expected_texts.hpp"
#include "triage_run.hpp"

namespace vek_triage::end_to_end {
namespace {

// One outcome of a run: err is compared whole, and out_empty says whether standard output must be
// empty.
struct EndingCase {
    const char* name;
    std::string scenario;
    std::vector<std::string> arguments;
    int status;
    std::string err;
    bool out_empty;
};

TEST(TriageRunEnding, EachOutcomeHasItsStatus) {
    // Each scenario is the card's text, built by adding lines to the idle card.
    const EndingCase cases[] = {
        {"nothing flagged", IDLE_CARD, {}, NOTHING_FLAGGED, "", false},
        {"a tile flagged", IDLE_CARD + "tile 1117 receive-error 1\n", {}, FLAGGED, "", false},
        {"an inactive supervisor is no flag",
         IDLE_CARD + "tile 0 context 0 state 0\n",
         {"--json"},
         NOTHING_FLAGGED,
         "",
         false},
        {"a missing device node",
         IDLE_CARD,
         {"--device", "/dev/vek-missing"},
         FAILED,
         "Error: open VEK device: No such file or directory (os error 2)\n\nCaused by:\n"
         "    No such file or directory (os error 2)\n",
         true},
        {"the map's file cannot be written",
         IDLE_CARD,
         {"--svg", "/nonexistent-directory/map.svg", "--json"},
         FAILED,
         "Error: write the SVG map to /nonexistent-directory/map.svg\n\nCaused by:\n"
         "    No such file or directory (os error 2)\n",
         true},
        {"a wrong command line",
         IDLE_CARD,
         {"--samples", "3"},
         USAGE_ERROR,
         expected::diagnostic("the argument '--samples <N>' requires '--progress'"),
         true},
        {"help", IDLE_CARD, {"--help"}, NOTHING_FLAGGED, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = run_triage(c.scenario, c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out.empty(), c.out_empty) << run.out;
        expect_card_unchanged(run);
    }
    // The help case above only checks that something was printed; here -h is compared against the
    // full help screen.
    EXPECT_EQ(run_triage(IDLE_CARD, {"-h"}).out, expected::help_screen());
}

TEST(TriageRunEnding, AReaderThatLeavesEarlyEndsTheRunQuietlyBySigpipe) {
    // head exits after the first line, so triage's next write meets a closed pipe; PIPESTATUS[0]
    // reports triage's own status, not head's.
    const auto run =
        run_triage(IDLE_CARD, {"--json"},
                   {.shell_suffix = " | head -1; echo \"status=${PIPESTATUS[0]}\" >&2"});
    // The first line is the run object, written before the reader left.
    EXPECT_TRUE(run.out.starts_with(R"({"type":"run",)")) << run.out;
    // bash reports death by a signal as 128 plus the signal's number. Since err holds only this
    // line, triage printed no error before ending.
    EXPECT_EQ(run.err, fmt::format("status={}\n", 128 + SIGPIPE));
    expect_card_unchanged(run);
}

}  // namespace
}  // namespace vek_triage::end_to_end
