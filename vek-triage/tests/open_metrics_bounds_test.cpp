// The metrics' cardinality is bounded, as vek-triage(1) states it: per card 39 card-level series
// at most, and per flagged tile one series per condition, at most 5 (a tile never has both a
// failed read and a supervisor found not progressing, nor a stopped supervisor that was
// sampled). A card whose 1472 tiles all have five conditions gives 39 + 7360 series; one that
// could not be read gives 2; the exposition adds vek_triage_build_info.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "vek_triage/conditions.hpp"
#include "vek_triage/outputs.hpp"

namespace vek_triage {
namespace {

constexpr std::size_t TILES = 1472;

// Every tile with the most conditions one tile can have: its supervisor stopped, a receive
// error, exchange state, worker 1's exception, and worker 2's status unreadable.
CardReading worst_card(const std::string& device) {
    CardReading card;
    card.device = device;
    card.workers_read = true;
    card.progress = ProgressSampling{3, std::chrono::milliseconds(20)};
    card.tiles.resize(TILES);
    card.samples.resize(TILES * 3);
    const ReadFailure unreadable{"worker 2 status", "device timeout: stopping tile context"};
    for (std::size_t i = 0; i < TILES; ++i) {
        TileReading& tile = card.tiles[i];
        tile.logical = static_cast<std::uint16_t>(i);
        tile.physical = static_cast<std::uint16_t>(i);
        tile.status = vek_driver::TileStatus{{2, 1, 1, 1, 1, 1, 1},
                                             vek_driver::TileExchangeReceiveError::Address};
        tile.exchange = vek_driver::ExchangeState{4, 0xa1f};
        tile.worker_status[0] = 0x80;  // InvalidMemoryAddress
        tile.failure = unreadable;
    }
    return card;
}

std::size_t series_in(const std::string& text) {
    std::size_t count = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        count += text[start] != '#' ? 1 : 0;
        start = end + 1;
    }
    return count;
}

TEST(OpenMetricsBounds, AWholeCardFlaggedGivesTheStatedWorstCase) {
    const CardReading card = worst_card("/dev/vek0");
    for (const auto& tile : card.tiles) {
        const Conditions conditions = conditions_of(card, tile);
        ASSERT_EQ(std::count_if(ALL_CONDITIONS.begin(), ALL_CONDITIONS.end(),
                                [&](Condition c) { return conditions.has(c); }),
                  5);
    }
    CardResults one;
    one.push_back(CardResult{"/dev/vek0", card, std::chrono::system_clock::now(), {}});
    const std::string text = render_open_metrics(one);
    EXPECT_EQ(series_in(text), 1 + 39 + TILES * 5);

    // A second such card doubles the cards' share; a card not read adds its up and reason.
    CardResults three;
    three.push_back(one.front());
    three.push_back(
        CardResult{"/dev/vek1", worst_card("/dev/vek1"), std::chrono::system_clock::now(), {}});
    three.push_back(CardResult{"/dev/vek2",
                               std::unexpected(RunError(vek_driver::DriverError::invalid("x"))),
                               std::chrono::system_clock::now(),
                               {}});
    EXPECT_EQ(series_in(render_open_metrics(three)), 1 + 2 * (39 + TILES * 5) + 2);
}

}  // namespace
}  // namespace vek_triage
