// The walk on an in-process card: its exact register traffic, and the failures of the direct
// reads, which no card can produce, through a seam that fails one query of one tile.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "vek_driver/device.hpp"
#include "vek_driver/testing/forwarding_device.hpp"
#include "vek_driver/testing/manual_clock.hpp"
#include "vek_driver/tile_debug.hpp"
#include "vek_exchange/topology.hpp"
#include "vek_sim/card.hpp"
#include "vek_sim/stand_in.hpp"
#include "vek_sim/tile_numbers.hpp"
#include "vek_triage/walk.hpp"

namespace vek_triage {
namespace {

using vek_driver::testing::ForwardingDevice;
static_assert(TriageQueries<ForwardingDevice>);

using vek_driver::Result;

constexpr std::string_view NODE = "/dev/vek-triage-walk";
// A physical tile beyond the configuration window: the device fails every read of it.
constexpr std::uint16_t TILE_BEYOND_THE_WINDOW = 5120;

enum class Query { status, exchange_state };

// The device's queries, but one direct read of one physical tile is asked of a tile beyond the
// configuration window instead, and fails as the device fails it.
class FailingQuery : public ForwardingDevice {
  public:
    FailingQuery(const vek_driver::Device& device, Query query, std::uint16_t physical)
        : ForwardingDevice(device), query_(query), physical_(physical) {}

    [[nodiscard]] Result<vek_driver::TileStatus> decoded_tdi_status(std::uint16_t tile) const {
        return ForwardingDevice::decoded_tdi_status(redirect(Query::status, tile));
    }
    [[nodiscard]] Result<vek_driver::ExchangeState> tile_exchange_state(std::uint16_t tile) const {
        return ForwardingDevice::tile_exchange_state(redirect(Query::exchange_state, tile));
    }

  private:
    [[nodiscard]] std::uint16_t redirect(Query query, std::uint16_t tile) const {
        return query == query_ && tile == physical_ ? TILE_BEYOND_THE_WINDOW : tile;
    }

    Query query_;
    std::uint16_t physical_;
};

static_assert(TriageQueries<FailingQuery>);

class WalkSeam : public testing::Test {
  protected:
    void SetUp() override {
        auto loaded = vek_sim::Card::from_text(
            "default supervisor state 1\n"
            "tile 64 exchange 4 0xa1f\n"   // logical 2
            "tile 66 receive-error 3\n");  // logical 3
        ASSERT_TRUE(loaded) << loaded.error();
        card_.emplace(std::move(*loaded));
        ASSERT_TRUE(vek_sim::attach_card(*card_, NODE));
        auto opened = vek_driver::Device::open(NODE);
        ASSERT_TRUE(opened) << opened.error().message();
        device_.emplace(std::move(*opened));
        card_->clear_log();
    }

    std::optional<vek_sim::Card> card_;
    std::optional<vek_driver::Device> device_;
    const vek_exchange::Topology topology_ = vek_exchange::Topology::q720();
};

TEST_F(WalkSeam, TheDefaultWalkReadsThreeRegistersPerTileAndStopsNothing) {
    const auto card = walk_card(*device_, topology_,
                                WalkPlan{.device = "/dev/vek0", .workers = false, .progress = {}});
    ASSERT_TRUE(card);
    const auto accesses = card_->accesses();
    ASSERT_EQ(accesses.size(), 3U * 1472U);
    for (std::size_t logical = 0; logical < 1472; ++logical) {
        // From the simulated card's own copy of the mapping, not the walk's.
        const auto physical = vek_sim::q720_physical_tile(static_cast<std::uint32_t>(logical));
        for (std::size_t i = 0; i < 3; ++i) {
            const auto& access = accesses[3 * logical + i];
            EXPECT_EQ(access.flags & vek_sim::ACCESS_WRITE, 0U);
            EXPECT_EQ(access.tile, physical);
            EXPECT_EQ(access.reg,
                      (std::array{vek_driver::TDI_STATUS, vek_driver::TDI_INCOMING_DCOUNT,
                                  vek_driver::TDI_EXCHANGE_CONTROL}[i]));
        }
    }
    EXPECT_EQ(card->tiles[2].exchange, (vek_driver::ExchangeState{4, 0xA1F}));
    EXPECT_EQ(card->tiles[3].status->receive_error, vek_driver::TileExchangeReceiveError::Address);
    EXPECT_EQ(card_->counters().stops, 0U);
}

struct FailureCase {
    Query query;
    std::string_view read;
    std::string_view message;
};

TEST_F(WalkSeam, ADirectReadThatFailsMarksItsTileAndTheWalkGoesOn) {
    const FailureCase cases[] = {
        {Query::status, "TDI_STATUS", "invalid device data: configuration offset 0x80000"},
        {Query::exchange_state, "exchange state",
         "invalid device data: configuration offset 0x80028"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.read);
        const FailingQuery tiles(*device_, c.query, 64);  // logical tile 2
        const auto card = walk_card(
            tiles, topology_, WalkPlan{.device = "/dev/vek0", .workers = false, .progress = {}});
        ASSERT_TRUE(card);
        const TileReading& failed = card->tiles[2];
        ASSERT_TRUE(failed.failure);
        EXPECT_EQ(failed.failure->read, c.read);
        EXPECT_EQ(failed.failure->message, c.message);
        EXPECT_FALSE(failed.exchange);
        EXPECT_EQ(failed.status.has_value(), c.query == Query::exchange_state);
        // The tiles after it were read.
        EXPECT_FALSE(card->tiles[3].failure);
        EXPECT_EQ(card->tiles[3].status->receive_error,
                  vek_driver::TileExchangeReceiveError::Address);
        EXPECT_EQ(std::count_if(card->tiles.begin(), card->tiles.end(),
                                [](const TileReading& tile) { return tile.failure.has_value(); }),
                  1);
    }
    for (const auto& difference : card_->check()) {
        ADD_FAILURE() << difference.message();
    }
}

// The device's queries, noting the time on the test's clock of every program counter read.
class TimedSamples : public ForwardingDevice {
  public:
    TimedSamples(const vek_driver::Device& device, const vek_driver::testing::ManualClock& clock)
        : ForwardingDevice(device), clock_(clock) {}

    [[nodiscard]] Result<std::uint32_t> read_tile_program_counter(std::uint16_t tile,
                                                                  std::uint32_t context) const {
        sample_times[tile].push_back(clock_.time());
        return ForwardingDevice::read_tile_program_counter(tile, context);
    }

    mutable std::map<std::uint16_t, std::vector<vek_driver::MonotonicTime>> sample_times;

  private:
    const vek_driver::testing::ManualClock& clock_;
};

static_assert(TriageQueries<TimedSamples>);

struct PacingCase {
    const char* name;
    std::chrono::milliseconds per_reading;  // how long the walk takes between two clock readings
    std::size_t sleeps;
};

TEST(WalkPacing, EachSupervisorsSamplesLieAnIntervalApartWithNoLongerWaitThanThat) {
    auto loaded = vek_sim::Card::from_text(
        "default supervisor state 0\n"
        "tile 0 context 0 state 1\n"
        "tile 2 context 0 state 1\n"
        "tile 64 context 0 state 1\n");
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_TRUE(vek_sim::attach_card(*loaded, NODE));
    auto device = vek_driver::Device::open(NODE);
    ASSERT_TRUE(device) << device.error().message();
    constexpr auto INTERVAL = std::chrono::milliseconds(100);

    const PacingCase cases[] = {
        // A pass that takes no time: one wait per later pass, for all three supervisors.
        {"instant passes", std::chrono::milliseconds(0), 2},
        // The first supervisor waits for its second sample; the walk's own time then makes
        // every later sample late enough.
        {"a pass shorter than the interval", std::chrono::milliseconds(20), 1},
        // A pass longer than the interval is not waited after.
        {"a pass longer than the interval", std::chrono::milliseconds(60), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vek_driver::testing::ManualClock clock(c.per_reading);
        const TimedSamples tiles(*device, clock);
        const auto card = walk_card(
            tiles, vek_exchange::Topology::q720(),
            WalkPlan{
                .device = "/dev/vek0", .workers = false, .progress = ProgressSampling{3, INTERVAL}},
            clock);
        ASSERT_TRUE(card);
        ASSERT_EQ(tiles.sample_times.size(), 3U);
        for (const auto& [tile, times] : tiles.sample_times) {
            SCOPED_TRACE(tile);
            ASSERT_EQ(times.size(), 3U);
            EXPECT_GE(times[1] - times[0], INTERVAL);
            EXPECT_GE(times[2] - times[1], INTERVAL);
        }
        // Every wait ends exactly when a supervisor's next sample is due.
        EXPECT_EQ(clock.sleeps().size(), c.sleeps);
        for (const auto deadline : clock.sleeps()) {
            bool due = false;
            for (const auto& [tile, times] : tiles.sample_times) {
                for (const auto time : times) {
                    due = due || time + INTERVAL == deadline;
                }
            }
            EXPECT_TRUE(due);
        }
    }
}

}  // namespace
}  // namespace vek_triage
