/*
 * Builds the q720 topology as a table that holds one physical number for each logical tile, filled
 * from q720_logical_to_physical, and answers each lookup from that table after a range check.
 */
#include "vek_exchange/topology.hpp"

#include "vek_exchange/q720.hpp"

namespace vek_exchange {

Topology Topology::q720() {
    std::vector<std::uint16_t> table;
    table.reserve(Q720_TILE_COUNT);
    for (std::uint16_t logical = 0; logical < Q720_TILE_COUNT; ++logical) {
        table.push_back(q720_logical_to_physical(logical));
    }
    return Topology(std::move(table));
}

std::expected<std::uint16_t, ExchangeError> Topology::physical(std::uint16_t logical) const {
    const std::size_t index = logical;
    // The bound is the table's size, so logical 1472 and above give a Tile error here instead of
    // the repeated physical numbers the mapping function would return.
    if (index >= logical_to_physical_.size()) {
        return std::unexpected(ExchangeError::tile(logical));
    }
    return logical_to_physical_[index];
}

}  // namespace vek_exchange
