// The run break and resume behaviour of the card's contexts.

#include <gtest/gtest.h>

#include "card_test_support.hpp"

namespace vek_sim {
namespace {

using card_test::make_card;
using card_test::TileHost;

TEST(CardStop, RunningContextStopsAtTheFirstStatusReadAndResumes) {
    Card card = make_card("tiles 2\ndefault supervisor state 1\n");
    TileHost host(card, 1);
    // Bit 0 of tile 1's run break names context 0, the supervisor.
    host.write(TDI_RUN_BREAK, 1);
    EXPECT_EQ(card.context_state(1, 0), 1) << "the stop shows only through a status read";
    EXPECT_EQ(host.state(0), 2u);
    host.write(TDI_RUN_BREAK, 0);
    EXPECT_EQ(host.state(0), 2u) << "clearing the bit alone does not let it go";
    // Resuming after the bit was cleared returns the supervisor to running, and the counters show
    // exactly one stop and one resume.
    host.write(TDI_RESUME, 1);
    EXPECT_EQ(host.state(0), 1u);
    EXPECT_EQ(card.counters().stops, 1u);
    EXPECT_EQ(card.counters().resumes, 1u);
    EXPECT_EQ(card.context_state(0, 0), 1) << "another tile is untouched";
}

TEST(CardStop, StopDelayCountsStatusReadsOfTheTile) {
    Card card = make_card("tiles 1\ndefault supervisor state 1\ntile 0 context 0 stop-delay 3\n");
    TileHost host(card, 0);
    host.write(TDI_RUN_BREAK, 1);
    // Peeks and reads of other registers do not count.
    EXPECT_EQ(card.model().peek(debug_offset(0, TDI_STATUS)) & 3, 1u);
    host.read(TDI_DATA);
    // With stop-delay 3, three status reads still show state 1 and the fourth shows the stop; the
    // peek and the TDI_DATA read before them do not advance the count.
    for (int read = 1; read <= 3; ++read) {
        EXPECT_EQ(host.state(0), 1u) << "read " << read;
    }
    EXPECT_EQ(host.state(0), 2u);
}

TEST(CardStop, ClearingTheBitBeforeTheStopShowsCancelsIt) {
    Card card = make_card("tiles 1\ndefault supervisor state 1\ndefault stop-delay 2\n");
    TileHost host(card, 0);
    // With stop-delay 2, the first status read still shows running; clearing the bit before the
    // second read cancels the pending stop, so no stop is ever shown or counted.
    host.write(TDI_RUN_BREAK, 1);
    EXPECT_EQ(host.state(0), 1u);
    host.write(TDI_RUN_BREAK, 0);
    for (int read = 0; read < 5; ++read) {
        EXPECT_EQ(host.state(0), 1u);
    }
    EXPECT_EQ(card.counters().stops, 0u);
}

TEST(CardStop, ResumeWhileTheBitIsStillSetKeepsTheContextStopped) {
    Card card = make_card("tiles 1\ndefault supervisor state 1\n");
    TileHost host(card, 0);
    host.write(TDI_RUN_BREAK, 1);
    EXPECT_EQ(host.state(0), 2u);
    // The bit is still set, so this resume is ignored; only clearing the bit first and then
    // resuming lets the context run again.
    host.write(TDI_RESUME, 1);
    EXPECT_EQ(host.state(0), 2u);
    host.write(TDI_RUN_BREAK, 0);
    host.write(TDI_RESUME, 1);
    EXPECT_EQ(host.state(0), 1u);
}

TEST(CardStop, OnlyTheContextsNamedByTheBitsAreAffected) {
    Card card = make_card("tiles 1\ndefault supervisor state 1\ndefault worker state 1\n");
    TileHost host(card, 0);
    host.write(TDI_RUN_BREAK, 1u << 3);
    // Two bits per context and seven contexts: all running is 0x1555, 01 in each pair; worker 3's
    // pair, bits 6..7, becomes 10, adding 0x40 to give 0x1595.
    EXPECT_EQ(host.read(TDI_STATUS), 0x1595u) << "worker 3 stopped, everyone else running";
    host.write(TDI_RUN_BREAK, 0);
    // Resume bits name all seven contexts, but only worker 3 was stopped, and the resume counter
    // rises by exactly one.
    host.write(TDI_RESUME, 0x7F);
    EXPECT_EQ(host.read(TDI_STATUS), 0x1555u);
    EXPECT_EQ(card.counters().resumes, 1u);
}

// A scenario and the state context 0 shows after a run break and a status read: 2 if the inactive
// context stops, 0 if it does not.
struct InactiveCase {
    const char* scenario;
    std::uint32_t state_after_break;
};

class CardInactiveStop : public ::testing::TestWithParam<InactiveCase> {};

TEST_P(CardInactiveStop, InactiveContextStopsUnlessTheScenarioSaysItDoesNot) {
    Card card = make_card(GetParam().scenario);
    TileHost host(card, 0);
    host.write(TDI_RUN_BREAK, 1);
    EXPECT_EQ(host.state(0), GetParam().state_after_break);
    host.write(TDI_RUN_BREAK, 0);
    host.write(TDI_RESUME, 1);
    EXPECT_EQ(host.state(0), 0u) << "an inactive context goes back to inactive";
}

// A per-context inactive line overrides the card-wide default in either direction, as the third
// and fourth cases show.
INSTANTIATE_TEST_SUITE_P(
    Cases, CardInactiveStop,
    ::testing::Values(InactiveCase{"tiles 1\n", 2},
                      InactiveCase{"tiles 1\ndefault inactive does-not-stop\n", 0},
                      InactiveCase{"tiles 1\ntile 0 context 0 inactive does-not-stop\n", 0},
                      InactiveCase{"tiles 1\ndefault inactive does-not-stop\n"
                                   "tile 0 context 0 inactive stops\n",
                                   2}));

// A context whose state the run break must leave alone: a running context marked never-stops, or
// one loaded in state 2 or 3.
struct UnaffectedCase {
    const char* scenario;
    std::uint32_t state;
};

class CardUnaffectedByBreak : public ::testing::TestWithParam<UnaffectedCase> {};

TEST_P(CardUnaffectedByBreak, RunBreakAndResumeLeaveTheStateAlone) {
    Card card = make_card(GetParam().scenario);
    TileHost host(card, 0);
    host.write(TDI_RUN_BREAK, 1);
    // Ten status reads in a row, none of which may change the state.
    for (int read = 0; read < 10; ++read) {
        EXPECT_EQ(host.state(0), GetParam().state);
    }
    host.write(TDI_RUN_BREAK, 0);
    host.write(TDI_RESUME, 1);
    EXPECT_EQ(host.state(0), GetParam().state);
    EXPECT_EQ(card.counters().stops, 0u);
    EXPECT_EQ(card.counters().resumes, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, CardUnaffectedByBreak,
                         ::testing::Values(UnaffectedCase{"tiles 1\ntile 0 context 0 state 1\n"
                                                          "tile 0 context 0 never-stops\n",
                                                          1},
                                           UnaffectedCase{"tiles 1\ntile 0 context 0 state 2\n", 2},
                                           UnaffectedCase{"tiles 1\ntile 0 context 0 state 3\n",
                                                          3}));

TEST(CardStop, BreakStateMayBeThree) {
    // break-state sets the state a stopped context shows, here 3 instead of the 2 seen in the
    // other tests.
    Card card = make_card("tiles 1\ndefault supervisor state 1\ntile 0 context 0 break-state 3\n");
    TileHost host(card, 0);
    host.write(TDI_RUN_BREAK, 1);
    EXPECT_EQ(host.state(0), 3u);
}

TEST(CardStop, RunBreakSetAtLoadStopsTheContextAtTheFirstRead) {
    Card card = make_card("tiles 1\ndefault supervisor state 1\ntile 0 run-break 1\n");
    TileHost host(card, 0);
    // A read of TDI_RUN_BREAK is not a status read, so it shows the loaded bit without stopping
    // anything; the status read inside state(0) is what makes the stop show.
    EXPECT_EQ(host.read(TDI_RUN_BREAK), 1u);
    EXPECT_EQ(host.state(0), 2u);
    EXPECT_TRUE(card.check().empty()) << "the card stopped it, not the host";
}

}  // namespace
}  // namespace vek_sim
