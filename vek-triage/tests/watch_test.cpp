// --watch without a card or a wait: the loop on a clock the test moves (one sleep per pass, to an
// interval after the pass's start, nothing between), and what the watch keeps across passes.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "vek_driver/testing/manual_clock.hpp"
#include "vek_triage/watch.hpp"

namespace vek_triage {
namespace {

using namespace std::chrono_literals;
using vek_driver::testing::ManualClock;

// A card of `count` running tiles, every supervisor sampled twice and moving.
CardReading card_of(std::size_t count) {
    CardReading card;
    card.device = "/dev/vek0";
    card.progress = ProgressSampling{2, 0ms};
    card.tiles.resize(count);
    card.samples.resize(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        TileReading& tile = card.tiles[i];
        tile.logical = static_cast<std::uint16_t>(i);
        tile.physical = static_cast<std::uint16_t>(i);
        tile.status = vek_driver::TileStatus{{1, 1, 1, 1, 1, 1, 1},
                                             vek_driver::TileExchangeReceiveError::None};
        tile.exchange = vek_driver::ExchangeState{0, 0};
        tile.samples_taken = 2;
        card.samples[2 * i] = static_cast<std::uint32_t>(0x1000 + 8 * i);
        card.samples[2 * i + 1] = static_cast<std::uint32_t>(0x1004 + 8 * i);
    }
    return card;
}

void stuck_at(CardReading& card, std::uint16_t logical, std::uint32_t pc) {
    card.samples[2 * logical] = pc;
    card.samples[2 * logical + 1] = pc;
}

void receive_error(CardReading& card, std::uint16_t logical) {
    card.tiles[logical].status->receive_error = vek_driver::TileExchangeReceiveError::Address;
}

CardResults results_of(CardReading card) {
    CardResults cards;
    cards.push_back(CardResult{card.device, std::move(card)});
    return cards;
}

TEST(Watch, EachPassStartsAnIntervalAfterThePreviousOneWithOneSleepBetween) {
    // Every clock reading takes 300 ms: a pass that is slow does not push the next one later.
    ManualClock clock(300ms);
    std::vector<vek_driver::MonotonicTime> starts;
    const RunError ended = watch_cards(
        clock, 2s, [] { return std::expected<CardResults, RunError>(results_of(card_of(4))); },
        [&](const CardResults&, std::size_t number,
            vek_driver::MonotonicTime start) -> std::optional<RunError> {
            EXPECT_EQ(number, starts.size() + 1);
            starts.push_back(start);
            // The fourth pass's output fails: the watch ends with that failure.
            if (number == 4) {
                return RunError::of_write(vek_error::OsError(EPIPE));
            }
            return std::nullopt;
        });
    EXPECT_EQ(ended.interrupt_signal(), 0);
    ASSERT_EQ(starts.size(), 4U);
    ASSERT_EQ(clock.sleeps().size(), 3U);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(clock.sleeps()[i], starts[i] + 2s) << i;
        EXPECT_EQ(starts[i + 1], starts[i] + 2s) << i;
    }
    // One reading of the clock per pass: nothing polls it.
    EXPECT_EQ(clock.readings(), 4U);
}

TEST(Watch, APassCutShortIsShownAndEndsTheWatchBySignalWithoutWaiting) {
    ManualClock clock;
    std::size_t shown = 0;
    const RunError ended = watch_cards(
        clock, 1s,
        [] {
            CardReading card = card_of(4);
            card.interrupted_by = SIGINT;
            return std::expected<CardResults, RunError>(results_of(std::move(card)));
        },
        [&](const CardResults& cards, std::size_t, vek_driver::MonotonicTime) {
            ++shown;
            EXPECT_EQ(interruption_of(cards), SIGINT);
            return std::optional<RunError>();
        });
    EXPECT_EQ(ended.interrupt_signal(), SIGINT);
    EXPECT_EQ(shown, 1U);
    EXPECT_TRUE(clock.sleeps().empty());
}

TEST(Watch, ClassesAndFlaggedSupervisorsSayHowLongTheyStayedTheSame) {
    const vek_driver::MonotonicTime start(1h);
    WatchHistory history;

    CardReading first = card_of(8);
    stuck_at(first, 5, 0x2c4a0);
    receive_error(first, 7);
    history.update(first, 1, start);
    EXPECT_EQ(history.changes(), "changed since the previous pass: first pass\n");
    EXPECT_EQ(history.render(first, 1, start),
              "  receive error: 1 tile, unchanged for 0 s (1 pass)\n"
              "  not progressing: 1 tile, unchanged for 0 s (1 pass)\n"
              "  logical 5, physical 5 (row 0, column 5): not progressing at pc=0x0002c4a0, "
              "stuck for 0 s (1 pass)\n");

    // Two passes later nothing changed: both count on.
    history.update(first, 2, start + 2s);
    history.update(first, 3, start + 4s);
    EXPECT_EQ(history.changes(), "changed since the previous pass: nothing\n");
    EXPECT_EQ(history.render(first, 3, start + 4s),
              "  receive error: 1 tile, unchanged for 4 s (3 passes)\n"
              "  not progressing: 1 tile, unchanged for 4 s (3 passes)\n"
              "  logical 5, physical 5 (row 0, column 5): not progressing at pc=0x0002c4a0, "
              "stuck for 4 s (3 passes)\n");

    // Then two tiles get a receive error, and the stuck supervisor is stuck elsewhere: the
    // receive errors and the supervisor start again, the class of stuck supervisors counts on.
    CardReading fourth = first;
    receive_error(fourth, 2);
    receive_error(fourth, 3);
    stuck_at(fourth, 5, 0x2c4b0);
    history.update(fourth, 4, start + 6s);
    EXPECT_EQ(history.changes(),
              "changed since the previous pass (+ now, - no longer):\n"
              "  + receive error: 2 tiles, logical 2–3\n");
    EXPECT_EQ(history.render(fourth, 4, start + 62s),
              "  receive error: 3 tiles, unchanged for 56 s (1 pass)\n"
              "  not progressing: 1 tile, unchanged for 1 min 2 s (4 passes)\n"
              "  logical 5, physical 5 (row 0, column 5): not progressing at pc=0x0002c4b0, "
              "stuck for 56 s (1 pass)\n");

    // Everything clears: what went is told, and nothing is left to show.
    history.update(card_of(8), 5, start + 8s);
    EXPECT_EQ(history.changes(),
              "changed since the previous pass (+ now, - no longer):\n"
              "  - receive error: 3 tiles, logical 2–3, 7\n"
              "  - not progressing: 1 tile, logical 5\n");
    EXPECT_EQ(history.render(card_of(8), 5, start + 8s), "");
}

TEST(Watch, SpansInWords) {
    const std::pair<std::chrono::nanoseconds, const char*> cases[] = {
        {0s, "0 s"},
        {59999ms, "59 s"},
        {60s, "1 min"},
        {125s, "2 min 5 s"},
        {3h + 4min + 5s, "3 h 4 min"},
    };
    for (const auto& [span, words] : cases) {
        EXPECT_EQ(span_in_words(span), words);
    }
}

}  // namespace
}  // namespace vek_triage
