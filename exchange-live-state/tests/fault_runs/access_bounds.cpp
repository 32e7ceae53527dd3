#include "access_bounds.hpp"

#include <algorithm>
#include <array>
#include <type_traits>
#include <variant>
#include <vector>

#include "card_expectations.hpp"
#include "vek_sim/tile_numbers.hpp"

namespace exchange_live_state::fault_runs {

namespace {

constexpr std::uint32_t CONTEXTS_PER_TILE = 7;

// A run ends at its first failure, so at most two waits of a run run out of time: the one that
// fails, and the instruction that puts the scratch register back after it.
constexpr std::uint64_t TIMED_WAITS_PER_RUN = 2;

// What makes a tile's visit long. Where several of the scenario's lines set one, the largest
// counts, whatever their order: a bound need not know which line wins.
struct TileCosts {
    std::array<std::uint32_t, CONTEXTS_PER_TILE> stop_delay{};
    std::uint32_t busy_reads = 0;
    bool endless = false;  // some wait of a visit may only end by time
};

std::vector<TileCosts> tile_costs(const vek_sim::Scenario& scenario) {
    TileCosts defaults;
    defaults.stop_delay.fill(scenario.stop_delay);
    defaults.endless = !scenario.inactive_stops;
    std::vector<TileCosts> costs(scenario.tile_count, defaults);
    for (const vek_sim::TileSetting& setting : scenario.tiles) {
        for (std::uint32_t n = setting.first_tile; n <= setting.last_tile; ++n) {
            const std::uint32_t physical = vek_sim::physical_tile(setting, n);
            if (physical >= costs.size()) {
                continue;
            }
            TileCosts& tile = costs[physical];
            std::visit(
                [&](const auto& change) {
                    using Change = std::decay_t<decltype(change)>;
                    if constexpr (std::is_same_v<Change, vek_sim::BusyReads>) {
                        tile.busy_reads = std::max(tile.busy_reads, change.reads);
                    } else if constexpr (std::is_same_v<Change, vek_sim::BusyForever>) {
                        tile.endless = true;
                    } else if constexpr (std::is_same_v<Change, vek_sim::ContextSetting>) {
                        for (std::uint32_t c = change.first_context; c <= change.last_context;
                             ++c) {
                            if (const auto* delay =
                                    std::get_if<vek_sim::StopDelay>(&change.change)) {
                                tile.stop_delay[c] = std::max(tile.stop_delay[c], delay->reads);
                            }
                            const auto* inactive =
                                std::get_if<vek_sim::InactiveStops>(&change.change);
                            tile.endless =
                                tile.endless ||
                                std::holds_alternative<vek_sim::NeverStops>(change.change) ||
                                (inactive != nullptr && !inactive->stops);
                        }
                    }
                },
                setting.change);
        }
    }
    return costs;
}

// Accesses of the pieces of a visit, at most. An instruction is three writes and its status
// polls (busy ones, then the one that shows it done); a bracket reads the state and the run
// break, then stops the context: the request, the state polls (the delay's, then the one that
// shows the stop), the run break put back and the resume.
std::uint64_t instruction(const TileCosts& tile) {
    return 3 + std::uint64_t{tile.busy_reads} + 1;
}
std::uint64_t bracket(const TileCosts& tile, std::uint32_t context) {
    return 2 + 1 + (std::uint64_t{tile.stop_delay[context]} + 1) + 2;
}
// Save the scratch register (an instruction and a TDI_DATA read), copy the special into it, copy
// it out (an instruction and a read), put it back (a TDI_DATA write and an instruction).
std::uint64_t special_read(const TileCosts& tile, std::uint32_t context) {
    return bracket(tile, context) + 4 * instruction(tile) + 3;
}
std::uint64_t m_register_read(const TileCosts& tile, std::uint32_t context) {
    return bracket(tile, context) + instruction(tile) + 1;
}

// The fewest accesses of the same pieces: no stop, no busy poll.
constexpr std::uint64_t FEWEST_SPECIAL_READ = 2 + 4 * 4 + 3;
constexpr std::uint64_t FEWEST_M_REGISTER_READ = 2 + 4 + 1;
constexpr std::uint64_t SUPERVISOR_CHECKS = 4;  // state, receive error, two exchange words

std::uint64_t most_of_visit(const TileCosts& tile, const ToolRequest& request) {
    if (request.workers) {
        std::uint64_t accesses = 0;
        for (std::uint32_t worker = 1; worker < CONTEXTS_PER_TILE; ++worker) {
            accesses += special_read(tile, worker) + 3 * m_register_read(tile, worker);
        }
        return accesses;
    }
    const std::uint64_t specials = request.program_counter ? 3 : 2;
    return SUPERVISOR_CHECKS + specials * special_read(tile, 0);
}

// A tile is visited in full unless it is a supervisor that the report passes over, which only
// tiles 0 to 3 and the listed ones cannot be.
std::uint64_t fewest_of_visit(std::uint16_t logical, const ToolRequest& request) {
    if (request.workers) {
        return 6 * (FEWEST_SPECIAL_READ + 3 * FEWEST_M_REGISTER_READ);
    }
    const bool selected = !request.tiles.empty() || logical <= 3;
    const std::uint64_t specials = request.program_counter ? 3 : 2;
    return SUPERVISOR_CHECKS + (selected ? specials * FEWEST_SPECIAL_READ : 0);
}

}  // namespace

AccessBounds access_bounds(const vek_sim::Scenario& scenario, const ToolRequest& request) {
    const std::vector<TileCosts> costs = tile_costs(scenario);
    // A tile of plain storage reads 0: instructions done at once, contexts that never stop.
    TileCosts plain;
    plain.endless = request.workers || request.program_counter;
    AccessBounds bounds;
    bool endless = false;
    for (const std::uint16_t logical : walked_tiles(request)) {
        const std::uint16_t physical =
            static_cast<std::uint16_t>(vek_sim::q720_physical_tile(logical));
        const TileCosts& tile = physical < costs.size() ? costs[physical] : plain;
        bounds.upper += most_of_visit(tile, request);
        bounds.lower += fewest_of_visit(logical, request);
        endless = endless || tile.endless;
    }
    if (endless) {
        bounds.upper += TIMED_WAITS_PER_RUN * TIMED_WAIT_ACCESS_BOUND;
    }
    return bounds;
}

std::uint64_t recovery_access_bound(const vek_sim::Scenario& scenario) {
    std::uint64_t slowest = 0;
    bool endless = false;
    for (const TileCosts& tile : tile_costs(scenario)) {
        slowest = std::max(slowest, instruction(tile));
        endless = endless || tile.endless;
    }
    // The two reads, M register 0 read (an instruction and TDI_DATA) to check it, M register 0
    // put back (TDI_DATA and an instruction), the run break and the resume.
    return 2 + slowest + 1 + 1 + slowest + 2 + (endless ? 2 * TIMED_WAIT_ACCESS_BOUND : 0);
}

}  // namespace exchange_live_state::fault_runs
