#include "access_bounds.hpp"

#include <algorithm>

#include "card_expectations.hpp"
#include "vek_exchange/q720.hpp"

namespace exchange_live_state::fault_runs {

namespace {

// A run ends at its first failure, so at most two waits of a run run out of time: the one that
// fails, and the instruction that puts the scratch register back after it.
constexpr std::uint64_t TIMED_WAITS_PER_RUN = 2;

// Accesses of the pieces of a visit, at most. An instruction is three writes and its status
// polls (busy ones, then the one that shows it done); a stop is the request, the state polls
// (the delay's, then the one that shows it), the run break put back and the resume; a bracket
// reads the state and the run break first.
std::uint64_t instruction(const vek_sim::TileFaults& faults) {
    return 3 + std::uint64_t{faults.busy_reads} + 1;
}
std::uint64_t bracket(const vek_sim::ContextSlot& context) {
    return 2 + 1 + (std::uint64_t{context.faults.stop_delay} + 1) + 2;
}
// Save the scratch register (an instruction and a TDI_DATA read), copy the special into it, copy
// it out (an instruction and a read), put it back (a TDI_DATA write and an instruction).
std::uint64_t special_read(const vek_sim::TileSlot& tile, std::uint32_t context) {
    return bracket(tile.contexts[context]) + 4 * instruction(tile.faults) + 3;
}
std::uint64_t m_register_read(const vek_sim::TileSlot& tile, std::uint32_t context) {
    return bracket(tile.contexts[context]) + instruction(tile.faults) + 1;
}

// The fewest accesses of the same pieces: no stop, no busy poll.
constexpr std::uint64_t FEWEST_SPECIAL_READ = 2 + 4 * 4 + 3;
constexpr std::uint64_t FEWEST_M_REGISTER_READ = 2 + 4 + 1;
constexpr std::uint64_t SUPERVISOR_CHECKS = 4;  // state, receive error, two exchange words

std::uint64_t upper_visit(const vek_sim::TileSlot& tile, const ToolRequest& request) {
    if (request.workers) {
        std::uint64_t accesses = 0;
        for (std::uint32_t worker = 1; worker < vek_sim::CONTEXTS_PER_TILE; ++worker) {
            accesses += special_read(tile, worker) + 3 * m_register_read(tile, worker);
        }
        return accesses;
    }
    const std::uint64_t specials = request.program_counter ? 3 : 2;
    return SUPERVISOR_CHECKS + specials * special_read(tile, 0);
}

bool has_endless_wait(const vek_sim::TileSlot& tile) {
    return tile.faults.busy_forever != 0 ||
           std::any_of(std::begin(tile.contexts), std::end(tile.contexts),
                       [](const vek_sim::ContextSlot& context) {
                           return context.faults.never_stops != 0 ||
                                  context.faults.inactive_stops == 0;
                       });
}

}  // namespace

std::uint64_t recovery_access_bound(std::span<const vek_sim::TileSlot> tiles) {
    std::uint64_t slowest = 0;
    bool endless = false;
    for (const vek_sim::TileSlot& tile : tiles) {
        slowest = std::max(slowest, instruction(tile.faults));
        endless = endless || tile.faults.busy_forever != 0;
    }
    return 2 + 1 + slowest + 2 + (endless ? TIMED_WAIT_ACCESS_BOUND : 0);
}

AccessBounds access_bounds(std::span<const vek_sim::TileSlot> tiles, const ToolRequest& request) {
    // A tile of plain storage reads 0: instructions done at once, contexts that never stop.
    const vek_sim::TileSlot plain{};
    const bool listed = !request.tiles.empty();
    AccessBounds bounds;
    bool endless = false;
    for (const std::uint16_t logical : walked_tiles(request)) {
        const std::uint16_t physical = vek_exchange::q720_logical_to_physical(logical);
        const bool live = physical < tiles.size();
        const vek_sim::TileSlot& tile = live ? tiles[physical] : plain;
        bounds.upper += upper_visit(tile, request);
        endless =
            endless || (live ? has_endless_wait(tile) : request.workers || request.program_counter);
        if (request.workers) {
            bounds.lower += 6 * (FEWEST_SPECIAL_READ + 3 * FEWEST_M_REGISTER_READ);
        } else {
            const bool selected = listed || logical <= 3;
            const std::uint64_t specials = request.program_counter ? 3 : 2;
            bounds.lower += SUPERVISOR_CHECKS + (selected ? specials * FEWEST_SPECIAL_READ : 0);
        }
    }
    if (endless) {
        bounds.upper += TIMED_WAITS_PER_RUN * TIMED_WAIT_ACCESS_BOUND;
    }
    return bounds;
}

}  // namespace exchange_live_state::fault_runs
