#include "card_expectations.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "expected_texts.hpp"
#include "vek_sim/registers.hpp"
#include "vek_sim/tile_numbers.hpp"

namespace exchange_live_state::fault_runs {

namespace {

using expected::supervisor_line;
using expected::worker_line;

// By the receive error code in bits 29..27 of TDI_STATUS.
constexpr std::array<std::string_view, 8> RECEIVE_ERROR_NAMES = {
    "None",    "InstructionClash", "InstructionFetchClash", "Address",
    "Workers", "DataBreak",        "Configuration",         "Modification"};

// By the code in bits 7..4 of a context status word.
// clang-format off
constexpr std::array<std::string_view, 16> EXCEPTION_NAMES = {
    "None", "RetirementBreak", "PatchedBreak0", "PatchedBreak1",
    "BreakOnSync", "FloatingPoint", "MemoryConflict", "InvalidExchangeConfiguration",
    "InvalidMemoryAddress", "InvalidOperand", "InvalidProgramCounter", "DataBreak",
    "InvalidInstruction", "ExchangeError", "MemoryError", "InstructionBreak"};
// clang-format on

// Instructions of one visit when nothing fails: a special register read is four (save the
// scratch register, copy the special into it, copy it out, put it back), an M register read one.
constexpr std::uint32_t SPECIAL_READ_INSTRUCTIONS = 4;
constexpr std::uint32_t SUPERVISOR_INSTRUCTIONS = 2 * SPECIAL_READ_INSTRUCTIONS;
constexpr std::uint32_t WORKER_INSTRUCTIONS = 6 * (SPECIAL_READ_INSTRUCTIONS + 3);

constexpr std::uint32_t WAIT_BOUND_MS = 100;

// The supervisor's state in the run's first TDI_STATUS read of the tile: a stop armed (at load,
// or by an earlier run) whose delay ran out shows in that very read.
std::uint32_t first_seen_state(const vek_sim::ContextSlot& context) {
    if (context.stop_armed != 0 && context.stop_countdown == 0) {
        return context.faults.break_state;
    }
    return context.state;
}

// A fault's number counted from the load, as a number counted from the start of this run: 0 when
// earlier runs used it up (or there is none).
std::uint32_t still_ahead(std::uint32_t nth_from_load, std::uint32_t used) {
    return nth_from_load > used ? nth_from_load - used : 0;
}

// Whether a long pause after a TDI_INSTRUCTION_STATUS reading times an instruction out: every
// instruction shows busy for N readings and done in the next, so the run's k-th reading of the
// tile is reading j of instruction i, and the pause ends the wait only when the reading after it
// is still busy. A pause after the last busy reading is followed by the done one: no timeout.
bool instruction_stall_times_out(const vek_sim::TileSlot& tile, std::uint32_t reached) {
    const vek_sim::TileFaults& faults = tile.faults;
    const vek_sim::Stall& stall = faults.instruction_status_stall;
    const std::uint32_t at_read = still_ahead(stall.at_read, tile.instruction_status_reads);
    if (stall.milliseconds < WAIT_BOUND_MS || at_read == 0 || faults.busy_forever != 0) {
        return false;
    }
    const std::uint32_t per_instruction = faults.busy_reads + 1;
    const std::uint32_t instruction = (at_read - 1) / per_instruction + 1;
    const std::uint32_t reading = (at_read - 1) % per_instruction + 1;
    return instruction <= reached && reading + 1 <= faults.busy_reads;
}

void expect_live(const vek_sim::TileSlot& tile, const ToolRequest& request, bool listed,
                 TileExpectation& expected) {
    const vek_sim::ContextSlot& supervisor = tile.contexts[0];
    std::uint32_t instructions = 0;
    if (request.workers) {
        expected.reported = true;
        instructions = WORKER_INSTRUCTIONS;
        for (std::uint32_t worker = 1; worker < vek_sim::CONTEXTS_PER_TILE; ++worker) {
            const vek_sim::ContextSlot& context = tile.contexts[worker];
            const std::uint32_t status = context.special[vek_sim::SPECIAL_STATUS];
            expected.lines.push_back(worker_line({
                .logical = expected.logical,
                .worker = worker,
                .status = status,
                .exception = EXCEPTION_NAMES.at((status >> 4) & 0xF),
                .pointers = {context.m[2], context.m[3], context.m[4]},
            }));
        }
    } else {
        const std::uint32_t state = first_seen_state(supervisor);
        expected.reported = listed || expected.logical <= 3 || state != 1 ||
                            tile.receive_error != 0 || tile.exchange[0] != 0 ||
                            tile.exchange[1] != 0;
        instructions =
            SUPERVISOR_INSTRUCTIONS + (request.program_counter ? SPECIAL_READ_INSTRUCTIONS : 0);
        std::optional<std::uint32_t> pc;
        if (request.program_counter) {
            pc = supervisor.special[vek_sim::SPECIAL_PROGRAM_COUNTER];
        }
        if (expected.reported) {
            expected.lines.push_back(supervisor_line({
                .logical = expected.logical,
                .physical = expected.physical,
                .context = state,
                .ererr = RECEIVE_ERROR_NAMES.at(tile.receive_error),
                .dcount = tile.exchange[0],
                .exchange_control = tile.exchange[1],
                .incoming_mux_pair = supervisor.special[vek_sim::SPECIAL_INCOMING_MUXPAIR],
                .incoming_format = supervisor.special[vek_sim::SPECIAL_INCOMING_FORMAT],
                .pc = pc,
            }));
        }
    }

    const vek_sim::TileFaults& faults = tile.faults;
    // Only a context the visit stops can time out stopping: the supervisor, or with --workers
    // the six workers.
    const std::uint32_t first_stopped = request.workers ? 1 : 0;
    const std::uint32_t end_stopped = request.workers ? vek_sim::CONTEXTS_PER_TILE : 1;
    for (std::uint32_t index = first_stopped; index < end_stopped; ++index) {
        const vek_sim::ContextFaults& stops = tile.contexts[index].faults;
        expected.may_time_out_stopping =
            expected.may_time_out_stopping || stops.never_stops != 0 || stops.inactive_stops == 0;
    }
    expected.may_time_out_stopping =
        expected.may_time_out_stopping ||
        (faults.status_stall.milliseconds >= WAIT_BOUND_MS &&
         still_ahead(faults.status_stall.at_read, tile.status_reads) != 0);
    std::uint32_t reached = instructions;  // the last instruction the visit can start
    const std::uint32_t failing = still_ahead(faults.fail_instruction, tile.instructions);
    if (failing >= 1 && failing <= instructions) {
        expected.failing_status = faults.fail_status;
        reached = failing;
    }
    const bool stall_times_out = instruction_stall_times_out(tile, reached);
    expected.may_time_out_instruction = faults.busy_forever != 0 || stall_times_out;
    expected.must_fail =
        faults.busy_forever != 0 || expected.failing_status.has_value() || stall_times_out;
}

// A tile beyond the card's tile count is plain storage that reads 0 (the generator writes none
// of it): an inactive supervisor with nothing of note, whose instructions succeed at once, but
// whose contexts never show a stop: a visit that stops one (a worker read, the program counter)
// cannot succeed and prints nothing.
void expect_plain(const ToolRequest& request, TileExpectation& expected) {
    expected.reported = true;
    const bool needs_stop = request.workers || request.program_counter;
    expected.may_time_out_stopping = needs_stop;
    expected.must_fail = needs_stop;
    if (!needs_stop) {
        expected.lines.push_back(supervisor_line({
            .logical = expected.logical,
            .physical = expected.physical,
            .context = 0,
        }));
    }
}

}  // namespace

std::vector<std::uint16_t> walked_tiles(const ToolRequest& request) {
    std::vector<std::uint16_t> walk;
    if (!request.tiles.empty()) {
        for (const std::uint16_t logical : request.tiles) {
            if (logical < vek_sim::Q720_TILE_COUNT) {
                walk.push_back(logical);
            }
        }
        std::sort(walk.begin(), walk.end());
        walk.erase(std::unique(walk.begin(), walk.end()), walk.end());
    } else {
        for (std::uint16_t logical = 0; logical < vek_sim::Q720_TILE_COUNT; ++logical) {
            walk.push_back(logical);
        }
    }
    return walk;
}

RunExpectation expect_run(std::span<const vek_sim::TileSlot> tiles, const ToolRequest& request) {
    const bool listed = !request.tiles.empty();
    RunExpectation run;
    for (const std::uint16_t logical : walked_tiles(request)) {
        TileExpectation expected;
        expected.logical = logical;
        expected.physical = static_cast<std::uint16_t>(vek_sim::q720_physical_tile(logical));
        if (expected.physical < tiles.size()) {
            expect_live(tiles[expected.physical], request, listed, expected);
        } else {
            expect_plain(request, expected);
        }
        run.tiles.push_back(std::move(expected));
    }
    return run;
}

std::span<const vek_sim::TileSlot> loaded_tiles(const vek_sim::Card& card) {
    return {&card.initial_tile(0), card.tile_count()};
}

std::span<const vek_sim::TileSlot> live_tiles(const vek_sim::Card& card) {
    return {&card.tile(0), card.tile_count()};
}

bool RunExpectation::may_fail() const {
    return std::any_of(tiles.begin(), tiles.end(),
                       [](const TileExpectation& tile) { return tile.may_fail(); });
}

bool RunExpectation::must_fail() const {
    return std::any_of(tiles.begin(), tiles.end(),
                       [](const TileExpectation& tile) { return tile.reported && tile.must_fail; });
}

std::vector<std::string> RunExpectation::all_lines() const {
    std::vector<std::string> lines;
    for (const TileExpectation& tile : tiles) {
        lines.insert(lines.end(), tile.lines.begin(), tile.lines.end());
    }
    return lines;
}

const TileExpectation* RunExpectation::find(std::uint16_t logical) const {
    for (const TileExpectation& tile : tiles) {
        if (tile.logical == logical) {
            return &tile;
        }
    }
    return nullptr;
}

}  // namespace exchange_live_state::fault_runs
