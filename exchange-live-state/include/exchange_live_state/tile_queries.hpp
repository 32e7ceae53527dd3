#pragma once

// The seam between the scan and the card: the tile queries the scan asks, and nothing more.
// vek_driver::Device has them as members; a test stands in a type with the same members to
// make a query fail that no card can fail. The scan is a template over the type, so every call
// is resolved at compile time and costs on the device what a direct call costs.

#include <concepts>
#include <cstdint>

#include "vek_driver/device.hpp"
#include "vek_driver/tile_state.hpp"

namespace exchange_live_state {

template <class Tiles>
concept TileQueries = requires(const Tiles& tiles, std::uint16_t physical_tile,
                               std::uint32_t context, std::uint8_t special,
                               std::uint32_t register_number) {
    // Direct reads of the tile's debug registers.
    {
        tiles.tile_context_state(physical_tile, context)
        } -> std::same_as<vek_driver::Result<std::uint32_t>>;
    {
        tiles.tile_exchange_receive_error(physical_tile)
        } -> std::same_as<vek_driver::Result<vek_driver::TileExchangeReceiveError>>;
    {
        tiles.tile_exchange_state(physical_tile)
        } -> std::same_as<vek_driver::Result<vek_driver::ExchangeState>>;
    // Reads that stop the context for a few debug instructions.
    {
        tiles.read_tile_program_counter(physical_tile, context)
        } -> std::same_as<vek_driver::Result<std::uint32_t>>;
    {
        tiles.read_tile_special_register(physical_tile, context, special)
        } -> std::same_as<vek_driver::Result<std::uint32_t>>;
    {
        tiles.read_tile_worker_status(physical_tile, context)
        } -> std::same_as<vek_driver::Result<std::uint32_t>>;
    {
        tiles.read_tile_m_register(physical_tile, context, register_number)
        } -> std::same_as<vek_driver::Result<std::uint32_t>>;
};

static_assert(TileQueries<vek_driver::Device>);

}  // namespace exchange_live_state
