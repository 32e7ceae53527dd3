/*
 * Fills a card's memory image from a parsed Scenario. load_scenario first writes the scenario
 * defaults into every live tile. It then applies each tile line through std::visit with
 * TileChangeApplier, which visits ContextChangeApplier for context ranges, and then the raw word
 * lines. Contexts whose run-break bit ends up set are armed to stop, and finally the tiles are
 * copied to a second area at initial_tiles_offset. Tiles are not header members but sit at byte
 * offsets stored in the header. Lines are applied in file order, so a later line overrides an
 * earlier one on the same field.
 */
#include "card_loader.hpp"

#include <ctime>

#include <cstring>
#include <variant>

#include "vek_sim/card_model.hpp"

namespace vek_sim {
namespace {

// The offset is counted in bytes from the start of the header and is not checked here; the card
// must already be sized so that tile_count slots fit there.
TileSlot* tiles_of(CardHeader& card, std::uint64_t offset) {
    return reinterpret_cast<TileSlot*>(reinterpret_cast<char*>(&card) + offset);
}

// Context 0 takes the supervisor state and every other context the worker state. busy_value starts
// as INSTRUCTION_BUSY for tiles that no busy line touches.
void set_defaults(const Scenario& scenario, TileSlot& tile) {
    tile.faults.busy_value = INSTRUCTION_BUSY;
    for (std::uint32_t c = 0; c < CONTEXTS_PER_TILE; ++c) {
        ContextSlot& context = tile.contexts[c];
        context.state = c == 0 ? scenario.supervisor_state : scenario.worker_state;
        context.faults.stop_delay = scenario.stop_delay;
        context.faults.inactive_stops = scenario.inactive_stops ? 1 : 0;
        context.faults.break_state = scenario.break_state;
        context.faults.pc_step = scenario.pc_step;
    }
}

// std::visit needs an overload for every alternative, so a change that the loader does not
// handle fails to compile instead of being ignored.
struct ContextChangeApplier {
    ContextSlot& context;

    void operator()(const ContextState& change) const { context.state = change.state; }
    void operator()(const MRegisterValue& change) const { context.m[change.reg] = change.value; }
    void operator()(const SpecialRegisterValue& change) const {
        context.special[change.reg] = change.value;
    }
    void operator()(const ExceptionCode& change) const {
        std::uint32_t& status = context.special[SPECIAL_STATUS];
        // The exception code occupies bits 7..4 of the status register, and the other bits are
        // kept. Example: status 0x123 with code 5 gives (0x123 & ~0xF0) | 0x50 = 0x153. The parser
        // limits codes to 0..15, so the shift stays inside the nibble.
        status = (status & ~0xF0u) | (change.code << 4);
    }
    void operator()(const StopDelay& change) const { context.faults.stop_delay = change.reads; }
    void operator()(const NeverStops&) const { context.faults.never_stops = 1; }
    void operator()(const InactiveStops& change) const {
        context.faults.inactive_stops = change.stops ? 1 : 0;
    }
    void operator()(const BreakState& change) const { context.faults.break_state = change.state; }
    void operator()(const PcStep& change) const { context.faults.pc_step = change.step; }
};

// number is the physical tile index, which PlainRegister needs. card is needed because that
// register lives in the card's storage rather than in the tile slot.
struct TileChangeApplier {
    TileSlot& tile;
    std::uint32_t number;
    CardHeader& card;

    void operator()(const ContextSetting& setting) const {
        // The range is inclusive, and the parser bounds last_context to CONTEXTS_PER_TILE - 1.
        for (std::uint32_t c = setting.first_context; c <= setting.last_context; ++c) {
            std::visit(ContextChangeApplier{tile.contexts[c]}, setting.change);
        }
    }
    void operator()(const RunBreakMask& change) const { tile.run_break = change.mask; }
    void operator()(const ReceiveError& change) const { tile.receive_error = change.error; }
    void operator()(const ExchangeWords& change) const {
        tile.exchange[0] = change.dcount;
        tile.exchange[1] = change.control;
    }
    void operator()(const StatusBits& change) const { tile.status_other_bits = change.bits; }
    void operator()(const DebugData& change) const { tile.data = change.value; }
    void operator()(const PlainRegister& change) const {
        // debug_offset yields a byte offset, and storage is indexed in four-byte words, the same
        // as for word lines.
        card.storage[debug_offset(number, change.reg) / 4] = change.value;
    }
    void operator()(const BusyReads& change) const {
        tile.faults.busy_reads = change.reads;
        tile.faults.busy_value = change.value;
        // Clearing busy_forever lets a later counted busy line replace an earlier forever line.
        // BusyForever, in turn, leaves busy_reads as it was.
        tile.faults.busy_forever = 0;
    }
    void operator()(const BusyForever& change) const {
        tile.faults.busy_forever = 1;
        tile.faults.busy_value = change.value;
    }
    void operator()(const FailInstruction& change) const {
        tile.faults.fail_instruction = change.nth;
        tile.faults.fail_status = change.status;
    }
    void operator()(const CompletionStatus& change) const {
        tile.faults.completion_status = change.status;
    }
    void operator()(const StatusStall& change) const { tile.faults.status_stall = change.stall; }
    void operator()(const InstructionStatusStall& change) const {
        tile.faults.instruction_status_stall = change.stall;
    }
};

}  // namespace

void load_scenario(const Scenario& scenario, CardHeader& card) {
    TileSlot* tiles = tiles_of(card, card.tiles_offset);
    // Defaults go to all live tiles before any line is applied, so that every line overrides them.
    for (std::uint32_t t = 0; t < card.tile_count; ++t) {
        set_defaults(scenario, tiles[t]);
    }
    for (const TileSetting& setting : scenario.tiles) {
        for (std::uint32_t n = setting.first_tile; n <= setting.last_tile; ++n) {
            // The tile number on the line is mapped through physical_tile. The resulting index
            // selects both the slot and the debug offset used by PlainRegister.
            const std::uint32_t t = physical_tile(setting, n);
            std::visit(TileChangeApplier{tiles[t], t, card}, setting.change);
        }
    }
    // Word lines are applied after the tile lines, so a word at the same offset as a register line
    // wins.
    for (const WordSetting& word : scenario.words) {
        card.storage[word.offset / 4] = word.value;
    }
    // Stops are armed only after every line has been applied. That way the final run-break mask
    // counts, and the context fault settings are in place before arm_stop. Bit c of run_break
    // selects context c; for example, mask 0x5 arms contexts 0 and 2.
    for (std::uint32_t t = 0; t < card.tile_count; ++t) {
        for (std::uint32_t c = 0; c < CONTEXTS_PER_TILE; ++c) {
            if (tiles[t].run_break & (1u << c)) {
                arm_stop(tiles[t].contexts[c]);
            }
        }
    }
    // The copy is taken after the stops are armed, so the loaded state already includes them.
    std::memcpy(tiles_of(card, card.initial_tiles_offset), tiles,
                sizeof(TileSlot) * card.tile_count);

    StandInConfig& stand_in = card.stand_in;
    DEFAULT_NODE.copy(stand_in.node, sizeof stand_in.node - 1);  // the file is zeroed: ends in NUL
    stand_in.window = scenario.window;
    stand_in.open = scenario.faults.open;
    stand_in.mmap = scenario.faults.mmap;
    stand_in.attach = scenario.faults.attach;
    stand_in.set_id = scenario.faults.set_id;
    stand_in.munmap = scenario.faults.munmap;
    stand_in.close = scenario.faults.close;
    // The node's creation time is taken from the realtime clock when the card is loaded.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    stand_in.node_made_seconds = now.tv_sec;
    stand_in.node_made_nanoseconds = now.tv_nsec;
    card.interrupt = scenario.interrupt;
    card.supervisor_state = scenario.supervisor_state;
    card.worker_state = scenario.worker_state;
}

}  // namespace vek_sim
