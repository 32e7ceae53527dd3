#pragma once

// The tests' stand-in for the TriageQueries seam: forwards every query to a real device. A fake
// derives from it and declares again only the query it breaks.

#include <cstdint>

#include "vek_driver/device.hpp"
#include "vek_triage/triage_queries.hpp"

namespace vek_triage {

class ForwardingTriageQueries {
  public:
    explicit ForwardingTriageQueries(const vek_driver::Device& device) : device_(device) {}

    [[nodiscard]] vek_driver::Result<vek_driver::TileStatus> decoded_tdi_status(
        std::uint16_t physical_tile) const {
        return device_.decoded_tdi_status(physical_tile);
    }
    [[nodiscard]] vek_driver::Result<vek_driver::ExchangeState> tile_exchange_state(
        std::uint16_t physical_tile) const {
        return device_.tile_exchange_state(physical_tile);
    }
    [[nodiscard]] vek_driver::Result<std::uint32_t> read_tile_program_counter(
        std::uint16_t physical_tile, std::uint32_t context) const {
        return device_.read_tile_program_counter(physical_tile, context);
    }
    [[nodiscard]] vek_driver::Result<std::uint32_t> read_tile_worker_status(
        std::uint16_t physical_tile, std::uint32_t context) const {
        return device_.read_tile_worker_status(physical_tile, context);
    }

  private:
    const vek_driver::Device& device_;
};

static_assert(TriageQueries<ForwardingTriageQueries>);

}  // namespace vek_triage
