// The card's log and counters, and the faults that act on time and signals.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "../src/monotonic_clock.hpp"  // from the model's include folder
#include "card_test_support.hpp"

namespace vek_sim {
namespace {

using card_test::make_card;
using card_test::TileHost;

TEST(CardLog, RecordsEveryAccessInOrder) {
    Card card = make_card("tiles 2\ntile 1 context 0 state 1\n");
    CardModel& model = card.model();
    // Taken before the first access, so no record's time may be earlier than this, and the
    // records' times must not decrease from one access to the next.
    const std::uint64_t before = monotonic_ns();
    // Offset 0x30040 is register 0 of tile 1 (0x30000 + 1 * 0x40); it reads 1 because context 0 of
    // that tile was loaded in state 1.
    model.read(0x30040);
    // 0x30044 is register 1 of tile 1; writing 1 sets context 0's run break, but no status read of
    // that tile follows, so nothing stops.
    model.write(0x30044, 1);
    // 0x200 lies below the debug blocks at 0x30000, so its record carries NO_TILE.
    model.read(0x200);
    const auto log = card.accesses();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].offset, 0x30040u);
    EXPECT_EQ(log[0].tile, 1u);
    EXPECT_EQ(log[0].reg, TDI_STATUS);
    EXPECT_EQ(log[0].value, 1u);
    EXPECT_EQ(log[0].flags, 0u);
    EXPECT_EQ(log[1].reg, TDI_RUN_BREAK);
    EXPECT_EQ(log[1].flags, ACCESS_WRITE);
    EXPECT_EQ(log[2].tile, NO_TILE);
    EXPECT_GE(log[0].time_ns, before);
    EXPECT_LE(log[0].time_ns, log[1].time_ns);
    EXPECT_LE(log[1].time_ns, log[2].time_ns);
    for (const AccessRecord& record : log) {
        EXPECT_EQ(record.pid, getpid()) << "every record names the process that made it";
    }
}

// With room for three records, the log keeps the first three of the six accesses and drops the
// rest, while log_counts and counters still count all six.
TEST(CardLog, CountsStayRightPastTheCapacityAndAfterClearing) {
    Card card = make_card("tiles 1\nlog-capacity 3\n");
    CardModel& model = card.model();
    for (std::uint32_t i = 0; i < 5; ++i) {
        model.write(0x100, i);
    }
    model.read(0x100);
    EXPECT_EQ(card.accesses().size(), 3u);
    // The writes stored 0, 1, 2, 3 and 4 in turn, so the third kept record holds 2.
    EXPECT_EQ(card.accesses()[2].value, 2u) << "the first records are kept";
    EXPECT_EQ(card.log_counts().accesses, 6u);
    EXPECT_EQ(card.counters().accesses, 6u);
    EXPECT_EQ(card.counters().writes, 5u);
    EXPECT_EQ(card.counters().reads, 1u);

    // Clearing empties the log and restarts log_counts, but the card's counters keep counting; the
    // read then sees 4, the last value written.
    card.clear_log();
    model.read(0x100);
    ASSERT_EQ(card.accesses().size(), 1u);
    EXPECT_EQ(card.accesses()[0].value, 4u);
    EXPECT_EQ(card.log_counts().accesses, 1u);
    EXPECT_EQ(card.counters().accesses, 7u) << "the card's counters run on from load";
}

// One stall scenario and the register whose reads it delays, so that both status registers go
// through the same test.
struct StallCase {
    const char* scenario;
    std::uint32_t reg;
};

class CardStall : public ::testing::TestWithParam<StallCase> {};

// The stall comes after the value was determined: the read's record carries a time from before
// the pause, and the caller's next clock reading is late by the pause.
TEST_P(CardStall, PausesAfterTheNthReadHasItsValue) {
    Card card = make_card(GetParam().scenario);
    TileHost host(card, 0);
    host.start(0, 0x43008070);
    std::uint64_t longest = 0;
    std::size_t longest_read = 0;
    // Times each of three reads; the pause is expected on the second read alone, adding at least
    // 60 ms (60'000'000 ns) to it.
    for (std::size_t read = 1; read <= 3; ++read) {
        const std::uint64_t start = monotonic_ns();
        host.read(GetParam().reg);
        const std::uint64_t end = monotonic_ns();
        if (end - start > longest) {
            longest = end - start;
            longest_read = read;
        }
        if (read == 2) {
            // The record's time is taken before the pause, so the gap from it to the caller's
            // clock after the read spans the full 60 ms.
            EXPECT_GE(end - card.accesses().back().time_ns, 60'000'000u);
        }
    }
    EXPECT_EQ(longest_read, 2u);
    EXPECT_GE(longest, 60'000'000u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CardStall,
    ::testing::Values(StallCase{"tiles 1\ntile 0 stall status 2 60\n", TDI_STATUS},
                      StallCase{"tiles 1\ntile 0 stall instruction-status 2 60\n",
                                TDI_INSTRUCTION_STATUS}));

// File scope lets the captureless handler lambda reach it; volatile sig_atomic_t keeps the
// handler's store visible to the test body.
volatile sig_atomic_t interrupts = 0;

TEST(CardLog, InterruptIsSentOnceAfterTheNthAccess) {
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = [](int) { interrupts = interrupts + 1; };
    sigaction(SIGUSR1, &action, &previous);
    interrupts = 0;
    // The interrupt is set for the third access: two reads leave the count at 0, the write that is
    // access 3 raises it to 1, and a fourth access sends nothing more.
    Card card = make_card("tiles 1\ninterrupt SIGUSR1 at 3\n");
    card.model().read(0x100);
    card.model().read(0x100);
    EXPECT_EQ(interrupts, 0);
    card.model().write(0x100, 1);
    EXPECT_EQ(interrupts, 1);
    card.model().read(0x100);
    EXPECT_EQ(interrupts, 1);
    // Puts back the SIGUSR1 action saved at the start, so later tests find the process as before.
    sigaction(SIGUSR1, &previous, nullptr);
}

}  // namespace
}  // namespace vek_sim
