// How a run ends: the exit status for each outcome, the error report of a failure that is not
// about one tile, and signals that ask the run to stop, mid-walk and between two samples.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>

#include "expected_texts.hpp"
#include "triage_run.hpp"

namespace vek_triage::end_to_end {
namespace {

struct EndingCase {
    const char* name;
    std::string scenario;
    std::vector<std::string> arguments;
    int status;
    std::string err;
    bool out_empty;
};

TEST(TriageRunEnding, EachOutcomeHasItsStatus) {
    const EndingCase cases[] = {
        {"nothing flagged", RUNNING_CARD, {}, NOTHING_FLAGGED, "", false},
        {"a tile flagged", RUNNING_CARD + "tile 1117 receive-error 1\n", {}, FLAGGED, "", false},
        {"an inactive supervisor is no flag",
         RUNNING_CARD + "tile 0 context 0 state 0\n",
         {"--json"},
         NOTHING_FLAGGED,
         "",
         false},
        {"a missing device node",
         RUNNING_CARD,
         {"--device", "/dev/vek-missing"},
         FAILED,
         "Error: open VEK device: No such file or directory (os error 2)\n\nCaused by:\n"
         "    No such file or directory (os error 2)\n",
         true},
        {"the map's file cannot be written",
         RUNNING_CARD,
         {"--svg", "/nonexistent-directory/map.svg", "--json"},
         FAILED,
         "Error: write the SVG map to /nonexistent-directory/map.svg\n\nCaused by:\n"
         "    No such file or directory (os error 2)\n",
         true},
        {"a wrong command line",
         RUNNING_CARD,
         {"--samples", "3"},
         USAGE_ERROR,
         expected::diagnostic("the argument '--samples <N>' requires '--progress'"),
         true},
        {"help", RUNNING_CARD, {"--help"}, NOTHING_FLAGGED, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = run_triage(c.scenario, c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out.empty(), c.out_empty) << run.out;
        expect_card_unchanged(run);
    }
    EXPECT_EQ(run_triage(RUNNING_CARD, {"-h"}).out, expected::help_screen());
}

TEST(TriageRunEnding, AClosedStandardOutputIsAFailedRun) {
    const auto run =
        run_triage(RUNNING_CARD, {"--json"},
                   {.shell_suffix = " | head -1; echo \"status=${PIPESTATUS[0]}\" >&2"});
    EXPECT_TRUE(run.out.starts_with(R"({"type":"tile","logical":0,)")) << run.out;
    EXPECT_EQ(run.err, std::string("Error: write report to standard output\n\nCaused by:\n    ") +
                           std::strerror(EPIPE) + " (os error 32)\nstatus=1\n");
    expect_card_unchanged(run);
}

TEST(TriageRunEnding, ASignalMidWalkEndsTheRunAfterTheQueryInHand) {
    const std::pair<const char*, int> cases[] = {
        {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
    for (const auto& [name, signal] : cases) {
        SCOPED_TRACE(name);
        // Access 20003 lies inside a worker's context bracket: the default walk's 4416 reads
        // come first.
        const auto run =
            run_triage(RUNNING_CARD + "interrupt " + name + " at 20003\n", {"--workers"});
        EXPECT_EQ(run.status, 128 + signal);
        EXPECT_EQ(run.err, std::string("Error: interrupted by ") + name + "\n");
        EXPECT_EQ(run.out, "");
        ASSERT_TRUE(run.card);
        EXPECT_LT(run.card->counters().accesses, 20100U);
        expect_card_unchanged(run);
    }
}

TEST(TriageRunEnding, ASignalBetweenTwoSamplesEndsTheWaitAtOnce) {
    const auto started = std::chrono::steady_clock::now();
    const auto run = run_triage(RUNNING_CARD, {"--progress", "--interval", "60s"},
                                {.send_signal = vek_sim::ProcessRequest::DelayedSignal{
                                     SIGTERM, std::chrono::milliseconds(500)}});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(run.status, 128 + SIGTERM);
    EXPECT_EQ(run.err, "Error: interrupted by SIGTERM\n");
    // The three samples would have taken two minutes.
    EXPECT_LT(took, std::chrono::seconds(30));
    expect_card_unchanged(run);
}

}  // namespace
}  // namespace vek_triage::end_to_end
