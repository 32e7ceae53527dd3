// --watch on the simulated card, whose running supervisors' program counters move on every
// resume and one of which is stuck: passes an interval apart until Ctrl-C, the card as loaded
// afterwards, and death by SIGINT.

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "triage_run.hpp"

namespace vek_triage::end_to_end {
namespace {

const std::string CARD = RUNNING_CARD +
                         "default pc-step 4\n"
                         "tile 260 context 0 stuck\n";  // logical 100

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(WatchRuns, PassesUntilCtrlCMarkingWhatStayedAndTheCardAsLoaded) {
    const auto run =
        run_triage(CARD, {"--watch", "300ms", "--progress", "--samples", "2", "--interval", "0ms"},
                   {.send_signal = {{SIGINT, std::chrono::milliseconds(1500)}}});
    EXPECT_EQ(run.status, 128 + SIGINT);
    EXPECT_EQ(run.err, "Error: interrupted by SIGINT\n");
    // On a pipe each pass is a block of its own.
    const std::size_t passes = count_of(run.out, "vek-triage --watch: pass ");
    EXPECT_GE(passes, 2U) << run.out;
    EXPECT_NE(run.out.find("changed since the previous pass: first pass\n"), std::string::npos);
    EXPECT_NE(run.out.find("changed since the previous pass: nothing\n"), std::string::npos);
    // Every supervisor moved on between samples but logical 100, stuck at one counter in every
    // pass.
    EXPECT_NE(run.out.find("not progressing: 1 of 1472 running supervisors"), std::string::npos);
    EXPECT_NE(run.out.find("logical 100, physical 260 (row 4, column 4): not progressing at "
                           "pc=0x00000000, stuck for 0 s (2 passes)\n"),
              std::string::npos)
        << run.out;
    ASSERT_TRUE(run.card);
    // Each pass opened the card anew (open, attach, set ID, map; unmap, close) and read what one
    // walk reads: nothing between passes.
    EXPECT_EQ(run.card->counters().driver_calls % 6, 0U);
    expect_card_unchanged(run);
}

TEST(WatchRuns, WithJsonEachPassIsARunOfItsOwn) {
    const auto run = run_triage(CARD, {"--watch", "200ms", "--json"},
                                {.send_signal = {{SIGINT, std::chrono::milliseconds(1000)}}});
    EXPECT_EQ(run.status, 128 + SIGINT);
    const std::size_t runs = count_of(run.out, R"({"type":"run",)");
    EXPECT_GE(runs, 2U);
    EXPECT_EQ(count_of(run.out, R"({"type":"summary",)"), runs);
    EXPECT_EQ(count_of(run.out, "\n"), runs * 1475);
    ASSERT_TRUE(run.card);
    // A default walk reads three registers a tile, and nothing else happens between passes (the
    // last pass may have been cut short by the signal).
    EXPECT_GT(run.card->counters().accesses, (runs - 1) * 3 * 1472);
    EXPECT_LE(run.card->counters().accesses, runs * 3 * 1472);
    expect_card_unchanged(run);
}

}  // namespace
}  // namespace vek_triage::end_to_end
