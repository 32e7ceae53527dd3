#pragma once

// The seam between the walk and the card: the tile queries the walk asks, and nothing more.
// vek_driver::Device has them as members; a test stands in a type with the same members to make
// a query fail that no card can fail. The walk is a template over the type, so every call is
// resolved at compile time.

#include <concepts>
#include <cstdint>

#include "vek_driver/device.hpp"
#include "vek_driver/tile_state.hpp"

namespace vek_triage {

template <class Tiles>
concept TriageQueries = requires(const Tiles& tiles, std::uint16_t physical_tile,
                                 std::uint32_t context) {
    // Direct reads of the tile's debug registers.
    {
        tiles.decoded_tdi_status(physical_tile)
        } -> std::same_as<vek_driver::Result<vek_driver::TileStatus>>;
    {
        tiles.tile_exchange_state(physical_tile)
        } -> std::same_as<vek_driver::Result<vek_driver::ExchangeState>>;
    // Reads that stop the context for a few debug instructions.
    {
        tiles.read_tile_program_counter(physical_tile, context)
        } -> std::same_as<vek_driver::Result<std::uint32_t>>;
    {
        tiles.read_tile_worker_status(physical_tile, context)
        } -> std::same_as<vek_driver::Result<std::uint32_t>>;
};

static_assert(TriageQueries<vek_driver::Device>);

}  // namespace vek_triage
