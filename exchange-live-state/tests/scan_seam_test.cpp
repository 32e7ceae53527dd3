// Failures of the three direct reads, which no card can produce: the scan runs on the device
// through a wrapper that fails one query, so that the notes of these reads are shown too.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "exchange_live_state/scan.hpp"
#include "expected_texts.hpp"
#include "vek_command/error_report.hpp"
#include "vek_driver/device.hpp"
#include "vek_driver/testing/forwarding_device.hpp"
#include "vek_exchange/topology.hpp"
#include "vek_sim/card.hpp"
#include "vek_sim/stand_in.hpp"

namespace exchange_live_state {
namespace {

using vek_driver::testing::ForwardingDevice;
static_assert(TileQueries<ForwardingDevice>);

using vek_driver::Result;

// A physical tile beyond the configuration window: the device fails every read of it.
constexpr std::uint16_t TILE_BEYOND_THE_WINDOW = 5120;

enum class Query { context_state, receive_error, exchange_state };

// The device's tile queries, but one direct read of one physical tile is asked of a tile beyond
// the configuration window instead, and fails as the device fails it.
class FailingQuery : public ForwardingDevice {
  public:
    FailingQuery(const vek_driver::Device& device, Query query, std::uint16_t physical)
        : ForwardingDevice(device), query_(query), physical_(physical) {}

    [[nodiscard]] Result<std::uint32_t> tile_context_state(std::uint16_t tile,
                                                           std::uint32_t context) const {
        return ForwardingDevice::tile_context_state(redirect(Query::context_state, tile), context);
    }
    [[nodiscard]] Result<vek_driver::TileExchangeReceiveError> tile_exchange_receive_error(
        std::uint16_t tile) const {
        return ForwardingDevice::tile_exchange_receive_error(redirect(Query::receive_error, tile));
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

static_assert(TileQueries<FailingQuery>);

std::string contents(int fd) {
    std::string text(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)), '\0');
    EXPECT_EQ(::pread(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    return text;
}

struct SeamCase {
    Query query;
    std::string report;
};

TEST(ScanSeam, DirectReadFailuresCarryTheirTilesNote) {
    const SeamCase cases[] = {
        {Query::context_state,
         "Error: read tile 2 context state\n\nCaused by:\n"
         "    invalid device data: configuration offset 0x80000\n"},
        {Query::receive_error,
         "Error: read tile 2 ERERR\n\nCaused by:\n"
         "    invalid device data: configuration offset 0x80000\n"},
        {Query::exchange_state,
         "Error: read tile 2 exchange state\n\nCaused by:\n"
         "    invalid device data: configuration offset 0x80028\n"},
    };
    auto card = vek_sim::Card::from_text("tiles 1472\ndefault supervisor state 1\n");
    ASSERT_TRUE(card) << card.error();
    ASSERT_TRUE(vek_sim::attach_card(*card, "/dev/vek-scan-seam"));
    const auto topology = vek_exchange::Topology::q720();
    for (const auto& c : cases) {
        auto device = vek_driver::Device::open("/dev/vek-scan-seam");
        ASSERT_TRUE(device);
        const int fd = ::memfd_create("report", 0);
        {
            vek_command::OutputStream out(fd);
            const FailingQuery tiles(*device, c.query, 64);  // logical tile 2
            Arguments arguments;
            const auto outcome = scan(tiles, topology, arguments, out);
            ASSERT_FALSE(outcome);
            EXPECT_EQ(vek_command::render_error_report(outcome.error().top()), c.report);
            EXPECT_EQ(outcome.error().exit_status(), 1);
            ASSERT_TRUE(out.flush());
        }
        // Tiles 0 and 1 were printed before tile 2 failed.
        EXPECT_EQ(contents(fd), expected::supervisor_line({.logical = 0, .physical = 0}) + "\n" +
                                    expected::supervisor_line({.logical = 1, .physical = 2}) +
                                    "\n");
        ::close(fd);
    }
    for (const auto& difference : card->check()) {
        ADD_FAILURE() << difference.message();
    }
}

}  // namespace
}  // namespace exchange_live_state
