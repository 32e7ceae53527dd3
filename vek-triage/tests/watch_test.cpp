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

// A card of `count` running tiles, every supervisor sampled twice at `pc` (so not progressing
// when the samples are equal).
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

TEST(Watch, EachPassStartsAnIntervalAfterThePreviousOneWithOneSleepBetween) {
    // Every clock reading takes 300 ms: a pass that is slow does not push the next one later.
    ManualClock clock(300ms);
    std::vector<vek_driver::MonotonicTime> starts;
    const auto ended = watch_card(
        clock, 2s,
        [] {
            return std::expected<WatchPass, RunError>(WatchPass{{}, card_of(4)});
        },
        [&](const WatchPass&, std::size_t number, vek_driver::MonotonicTime start) {
            EXPECT_EQ(number, starts.size() + 1);
            starts.push_back(start);
            return std::expected<bool, RunError>(number < 4);
        });
    EXPECT_FALSE(ended);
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
    const auto ended = watch_card(
        clock, 1s,
        [] {
            WatchPass pass{{}, card_of(4)};
            pass.card.interrupted_by = SIGINT;
            return std::expected<WatchPass, RunError>(std::move(pass));
        },
        [&](const WatchPass& pass, std::size_t, vek_driver::MonotonicTime) {
            ++shown;
            EXPECT_EQ(pass.card.interrupted_by, SIGINT);
            return std::expected<bool, RunError>(true);
        });
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->interrupt_signal(), SIGINT);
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
    EXPECT_EQ(history.render(first, 1, start),
              "receive error: 1 tile, unchanged for 0 s (1 pass)\n"
              "not progressing: 1 tile, unchanged for 0 s (1 pass)\n"
              "logical 5, physical 5 (row 0, column 5): not progressing at pc=0x0002c4a0, stuck "
              "for 0 s (1 pass)\n");

    // Two passes later nothing changed: both count on.
    history.update(first, 2, start + 2s);
    history.update(first, 3, start + 4s);
    EXPECT_EQ(history.render(first, 3, start + 4s),
              "receive error: 1 tile, unchanged for 4 s (3 passes)\n"
              "not progressing: 1 tile, unchanged for 4 s (3 passes)\n"
              "logical 5, physical 5 (row 0, column 5): not progressing at pc=0x0002c4a0, stuck "
              "for 4 s (3 passes)\n");

    // Then a second tile gets a receive error, and the stuck supervisor is stuck elsewhere: the
    // receive errors and the supervisor start again, the class of stuck supervisors counts on.
    CardReading fourth = first;
    receive_error(fourth, 6);
    stuck_at(fourth, 5, 0x2c4b0);
    history.update(fourth, 4, start + 6s);
    EXPECT_EQ(history.render(fourth, 4, start + 62s),
              "receive error: 2 tiles, unchanged for 56 s (1 pass)\n"
              "not progressing: 1 tile, unchanged for 1 min 2 s (4 passes)\n"
              "logical 5, physical 5 (row 0, column 5): not progressing at pc=0x0002c4b0, stuck "
              "for 56 s (1 pass)\n");

    // A class that empties is no longer shown.
    history.update(card_of(8), 5, start + 8s);
    EXPECT_EQ(history.render(card_of(8), 5, start + 8s), "");
}

TEST(Watch, SpansInWords) {
    EXPECT_EQ(span_in_words(0s), "0 s");
    EXPECT_EQ(span_in_words(59999ms), "59 s");
    EXPECT_EQ(span_in_words(60s), "1 min");
    EXPECT_EQ(span_in_words(125s), "2 min 5 s");
    EXPECT_EQ(span_in_words(3h + 4min + 5s), "3 h 4 min");
}

}  // namespace
}  // namespace vek_triage
