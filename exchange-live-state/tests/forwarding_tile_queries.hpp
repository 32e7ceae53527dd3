#pragma once

// The tests' stand-in for the TileQueries seam: forwards every query to a real device. A fake
// derives from it and declares again only the query it breaks; the scan, a template over the
// fake's own type, then calls the fake's query and the base's for every other one, all resolved
// at compile time.

#include <cstdint>

#include "exchange_live_state/tile_queries.hpp"
#include "vek_driver/device.hpp"

namespace exchange_live_state {

class ForwardingTileQueries {
  public:
    explicit ForwardingTileQueries(const vek_driver::Device& device) : device_(device) {}

    [[nodiscard]] vek_driver::Result<std::uint32_t> tile_context_state(
        std::uint16_t physical_tile, std::uint32_t context) const {
        return device_.tile_context_state(physical_tile, context);
    }
    [[nodiscard]] vek_driver::Result<vek_driver::TileExchangeReceiveError>
    tile_exchange_receive_error(std::uint16_t physical_tile) const {
        return device_.tile_exchange_receive_error(physical_tile);
    }
    [[nodiscard]] vek_driver::Result<vek_driver::ExchangeState> tile_exchange_state(
        std::uint16_t physical_tile) const {
        return device_.tile_exchange_state(physical_tile);
    }
    [[nodiscard]] vek_driver::Result<std::uint32_t> read_tile_program_counter(
        std::uint16_t physical_tile, std::uint32_t context) const {
        return device_.read_tile_program_counter(physical_tile, context);
    }
    [[nodiscard]] vek_driver::Result<std::uint32_t> read_tile_special_register(
        std::uint16_t physical_tile, std::uint32_t context, std::uint8_t special) const {
        return device_.read_tile_special_register(physical_tile, context, special);
    }
    [[nodiscard]] vek_driver::Result<std::uint32_t> read_tile_worker_status(
        std::uint16_t physical_tile, std::uint32_t context) const {
        return device_.read_tile_worker_status(physical_tile, context);
    }
    [[nodiscard]] vek_driver::Result<std::uint32_t> read_tile_m_register(
        std::uint16_t physical_tile, std::uint32_t context, std::uint32_t register_number) const {
        return device_.read_tile_m_register(physical_tile, context, register_number);
    }

  private:
    const vek_driver::Device& device_;
};

static_assert(TileQueries<ForwardingTileQueries>);

}  // namespace exchange_live_state
