/*
 * Gives the card's window its register behaviour on the shared CardHeader, keeping no state
 * outside it. Each read or write aligns its offset, takes the access lock, locates the tile and
 * register, hands the access to a handler that may change tile state, logs it and claims any
 * interrupt fault. The stall pause or signal that this leaves runs in finish_access only after the
 * lock is released. Status reads let armed run-break stops take effect, and instruction-status
 * reads count down busy reads until a pending instruction completes and moves data between M
 * registers, TDI_DATA and special registers. peek shows the same values with no side effect.
 */
#include "vek_sim/card_model.hpp"

// What the card's registers do. The access log and the glue of the injected faults (stalls,
// interrupt signals) are in model_log_and_faults.cpp.

#include "process_id.hpp"
#include "vek_sim/access_lock.hpp"

namespace vek_sim {
namespace {

// The M field (bits 23..20) is masked off before comparing with the base, so 0x43308070 matches,
// with m = 3.
bool is_put_debug_data(std::uint32_t word) {
    return (word & ~PUT_DEBUG_DATA_M_MASK) == PUT_DEBUG_DATA_BASE;
}

// Both the M field (bits 19..16) and the special number (bits 7..0) are masked off, so 0x41020070
// matches: special 0x70 into M[2].
bool is_get_special(std::uint32_t word) {
    return (word & ~GET_SPECIAL_OPERAND_MASK) == GET_SPECIAL_BASE;
}

}  // namespace

// Bits of status_other_bits that would overlap the state or receive-error fields are dropped
// first. Only the low 3 bits of receive_error and the low 2 bits of each state survive, so context
// 0 running and context 1 stopped give 0x1 | 0x2 << 2 = 0x9.
std::uint32_t compose_status(const TileSlot& tile) {
    std::uint32_t value = tile.status_other_bits & ~(STATUS_STATE_MASK | STATUS_RECEIVE_ERROR_MASK);
    value |= (tile.receive_error << STATUS_RECEIVE_ERROR_SHIFT) & STATUS_RECEIVE_ERROR_MASK;
    for (std::uint32_t c = 0; c < CONTEXTS_PER_TILE; ++c) {
        value |= (tile.contexts[c].state & STATUS_CONTEXT_STATE_MASK)
                 << (STATUS_CONTEXT_STATE_BITS * c);
    }
    return value;
}

// A context already stopped by a break, or one marked never_stops, is not armed. The countdown
// starts at stop_delay, so a delay of 2 lets two TDI_STATUS reads show the old state and the third
// show the stop.
void arm_stop(ContextSlot& context) {
    if (context.stopped_by_break || context.faults.never_stops) {
        return;
    }
    const bool running = context.state == STATE_RUNNING;
    const bool inactive = context.state == STATE_INACTIVE;
    if (running || (inactive && context.faults.inactive_stops)) {
        context.stop_armed = 1;
        context.stop_countdown = context.faults.stop_delay;
    }
}

// The tile array and the log are found through offsets stored in the header, so each process gets
// pointers valid for wherever it mapped the file.
CardModel::CardModel(CardHeader* card)
    : card_(card),
      tiles_(reinterpret_cast<TileSlot*>(reinterpret_cast<char*>(card) + card->tiles_offset)),
      log_(reinterpret_cast<AccessRecord*>(reinterpret_cast<char*>(card) +
                                           card->access_log_offset)) {
    watch_forks();
}

// Offsets below DEBUG_BASE, and blocks of tiles at or past tile_count, count as plain storage. For
// example, 0x30084 gives tile 0x84 / 0x40 = 2 and register (0x84 % 0x40) / 4 = 1.
CardModel::Location CardModel::locate(std::uint32_t offset) const {
    if (offset < DEBUG_BASE) {
        return {NO_TILE, 0};
    }
    const std::uint32_t tile = (offset - DEBUG_BASE) / DEBUG_TILE_STRIDE;
    if (tile >= card_->tile_count) {
        return {NO_TILE, 0};
    }
    return {tile, (offset - DEBUG_BASE) % DEBUG_TILE_STRIDE / 4};
}

std::uint32_t CardModel::read(std::uint32_t offset) {
    // Clearing the low two bits makes 0x30006 act on the word at 0x30004.
    offset &= ~3u;
    if (offset >= WINDOW_SIZE) {
        return 0;
    }
    std::uint32_t value = 0;
    AfterAccess after{};
    {
        // This scope ends before finish_access, so no other process waits on the lock during a
        // stall's pause or while a signal is sent.
        const AccessLockHold hold(card_->access_lock);
        const Location where = locate(offset);
        Stall stall{};
        if (where.tile == NO_TILE) {
            value = card_->storage[offset / 4];
        } else {
            TileSlot& tile = tiles_[where.tile];
            switch (where.reg) {
                case TDI_STATUS:
                    value = read_status(tile, stall);
                    break;
                case TDI_INSTRUCTION_STATUS:
                    value = read_instruction_status(tile, stall);
                    break;
                // The remaining registers have no read side effect, so the peek value is the read
                // value.
                default:
                    value = peek_locked(offset);
                    break;
            }
        }
        // Logging comes after the handler, so the log holds what the read returned, busy values
        // included.
        record(offset, value, where, 0);
        // stall stays zero unless a handler reached its stall's read number.
        after = AfterAccess{stall.milliseconds, claim_interrupt()};
    }
    finish_access(after);
    return value;
}

void CardModel::write(std::uint32_t offset, std::uint32_t value) {
    offset &= ~3u;
    if (offset >= WINDOW_SIZE) {
        return;
    }
    AfterAccess after{};
    {
        const AccessLockHold hold(card_->access_lock);
        const Location where = locate(offset);
        std::uint8_t flags = ACCESS_WRITE;
        if (where.tile == NO_TILE) {
            card_->storage[offset / 4] = value;
        } else {
            TileSlot& tile = tiles_[where.tile];
            switch (where.reg) {
                case TDI_RUN_BREAK:
                    write_run_break(tile, value);
                    break;
                case TDI_INSTRUCTION:
                    // The instruction still starts; a write that found its target context running
                    // is only logged with ACCESS_VIOLATION as well.
                    if (start_instruction(tile, where.tile, value)) {
                        flags |= ACCESS_VIOLATION;
                    }
                    break;
                case TDI_INSTRUCTION_CONTEXT:
                    tile.instruction_context = value;
                    break;
                case TDI_INSTRUCTION_CONTROL:
                    tile.instruction_control = value;
                    break;
                case TDI_RESUME:
                    write_resume(tile, value);
                    break;
                case TDI_DATA:
                    tile.data = value;
                    break;
                case TDI_STATUS:
                case TDI_INSTRUCTION_STATUS:
                case TDI_INCOMING_DCOUNT:
                case TDI_EXCHANGE_CONTROL:
                    break;  // read-only: the write is logged and has no effect
                // Registers 2, 5 and 12..15 of a tile block are kept as plain storage words, as
                // peek_locked reads them back.
                default:
                    card_->storage[offset / 4] = value;
                    break;
            }
        }
        record(offset, value, where, flags);
        // A write never stalls; only an interrupt fault can follow it.
        after = AfterAccess{0, claim_interrupt()};
    }
    finish_access(after);
}

// peek_locked does no locking itself; this wrapper takes the lock so another process cannot change
// the tile halfway through the read.
std::uint32_t CardModel::peek(std::uint32_t offset) const {
    const AccessLockHold hold(card_->access_lock);
    return peek_locked(offset);
}

std::uint32_t CardModel::peek_locked(std::uint32_t offset) const {
    offset &= ~3u;
    if (offset >= WINDOW_SIZE) {
        return 0;
    }
    const Location where = locate(offset);
    if (where.tile == NO_TILE) {
        return card_->storage[offset / 4];
    }
    const TileSlot& tile = tiles_[where.tile];
    switch (where.reg) {
        case TDI_STATUS:
            return compose_status(tile);
        case TDI_RUN_BREAK:
            return tile.run_break;
        case TDI_INSTRUCTION:
            return tile.instruction_word;
        case TDI_INSTRUCTION_CONTEXT:
            return tile.instruction_context;
        // A resume write acts on contexts and is not stored, so it reads back as 0.
        case TDI_RESUME:
            return 0;
        case TDI_DATA:
            return tile.data;
        // Same result as read_instruction_status but nothing is counted down: busy while
        // busy_forever holds or busy reads remain, then the status that completion will store.
        case TDI_INSTRUCTION_STATUS:
            if (!tile.pending.active) {
                return tile.instruction_status;
            }
            if (tile.faults.busy_forever || tile.pending.busy_left > 0) {
                return tile.faults.busy_value;
            }
            return tile.pending.status;
        case TDI_INSTRUCTION_CONTROL:
            return tile.instruction_control;
        case TDI_INCOMING_DCOUNT:
            return tile.exchange[0];
        case TDI_EXCHANGE_CONTROL:
            return tile.exchange[1];
        default:
            return card_->storage[offset / 4];
    }
}

std::uint32_t CardModel::read_status(TileSlot& tile, Stall& stall) {
    // The count rises before the comparison, so a stall with at_read 1 pauses the very first
    // status read.
    ++tile.status_reads;
    // A stop whose delay ran out shows in this very read.
    for (ContextSlot& context : tile.contexts) {
        if (!context.stop_armed) {
            continue;
        }
        // A countdown of 0 stops the context now; otherwise this read uses up one unit of the
        // delay.
        if (context.stop_countdown == 0) {
            stop_by_break(context);
        } else {
            --context.stop_countdown;
        }
    }
    if (tile.faults.status_stall.at_read == tile.status_reads) {
        stall = tile.faults.status_stall;
    }
    return compose_status(tile);
}

std::uint32_t CardModel::read_instruction_status(TileSlot& tile, Stall& stall) {
    ++tile.instruction_status_reads;
    std::uint32_t value = tile.instruction_status;
    // busy_forever shows busy without using up busy_left. Otherwise busy_reads 2 makes two reads
    // show busy_value and the third complete the instruction and show its status.
    if (tile.pending.active) {
        if (tile.faults.busy_forever) {
            value = tile.faults.busy_value;
        } else if (tile.pending.busy_left > 0) {
            --tile.pending.busy_left;
            value = tile.faults.busy_value;
        } else {
            complete_instruction(tile);
            value = tile.instruction_status;
        }
    }
    if (tile.faults.instruction_status_stall.at_read == tile.instruction_status_reads) {
        stall = tile.faults.instruction_status_stall;
    }
    return value;
}

void CardModel::stop_by_break(ContextSlot& context) {
    context.stop_armed = 0;
    // The earlier state is kept so a resume can restore it, while break_state (2 or 3) is what
    // TDI_STATUS shows meanwhile.
    context.state_before_break = context.state;
    context.state = context.faults.break_state;
    context.stopped_by_break = 1;
    ++card_->counters.stops;
}

// Only bit changes act: writing a bit that is already set re-arms nothing, and clearing a bit
// cancels only a stop that has not shown yet. Bits 7 and up are stored but ignored.
void CardModel::write_run_break(TileSlot& tile, std::uint32_t value) {
    const std::uint32_t old = tile.run_break;
    tile.run_break = value;
    for (std::uint32_t c = 0; c < CONTEXTS_PER_TILE; ++c) {
        const std::uint32_t bit = 1u << c;
        ContextSlot& context = tile.contexts[c];
        if ((value & bit) && !(old & bit)) {
            arm_stop(context);
        } else if (!(value & bit) && (old & bit)) {
            context.stop_armed = 0;  // cleared before the stop showed: cancelled
        }
    }
}

void CardModel::write_resume(TileSlot& tile, std::uint32_t value) {
    for (std::uint32_t c = 0; c < CONTEXTS_PER_TILE; ++c) {
        const std::uint32_t bit = 1u << c;
        ContextSlot& context = tile.contexts[c];
        // A resume bit is ignored while that context's run-break bit is still set, or when the
        // context was not stopped by a break.
        if ((value & bit) && !(tile.run_break & bit) && context.stopped_by_break) {
            context.state = context.state_before_break;
            context.stopped_by_break = 0;
            ++card_->counters.resumes;
            // A running context goes on with its program: whoever stops it next finds it
            // further on, unless it is stuck (a step of 0). The counter wraps like the card's.
            if (context.state == STATE_RUNNING) {
                context.special[SPECIAL_PROGRAM_COUNTER] += context.faults.pc_step;
            }
        }
    }
}

// The word and both counters record every start, failed or not. The card's own checks combine, so
// control 5 with context 7 gives status 0x3.
bool CardModel::start_instruction(TileSlot& tile, std::uint32_t tile_number, std::uint32_t word) {
    tile.instruction_word = word;
    ++tile.instructions;
    ++card_->counters.instructions;

    std::uint32_t failure = 0;
    if (tile.instruction_control != INSTRUCTION_CONTROL_RUN) {
        failure |= FAILURE_BAD_CONTROL;
    }
    if (tile.instruction_context >= CONTEXTS_PER_TILE) {
        failure |= FAILURE_BAD_CONTEXT;
    }
    if (!is_put_debug_data(word) && !is_get_special(word)) {
        failure |= FAILURE_BAD_WORD;
    }
    std::uint32_t status = failure;
    // The injected status applies only when the card's checks pass; fail_instruction is compared
    // with the tile's 1-based count, so 2 fails the tile's second instruction.
    if (failure == 0) {
        status = tile.faults.fail_instruction == tile.instructions ? tile.faults.fail_status
                                                                   : tile.faults.completion_status;
    }
    // A new instruction replaces one that never completed; the old one has no effect.
    tile.pending =
        PendingInstruction{1, tile.instruction_context, word, status, tile.faults.busy_reads};

    // The state is checked when the instruction starts; an out-of-range context number is never a
    // violation.
    const bool violation = tile.instruction_context < CONTEXTS_PER_TILE &&
                           tile.contexts[tile.instruction_context].state == STATE_RUNNING;
    if (violation) {
        // Past VIOLATION_CAPACITY violations are counted but not stored, so the stored records are
        // the first ones since load.
        if (card_->counters.violations < VIOLATION_CAPACITY) {
            card_->violations[card_->counters.violations] = ViolationRecord{
                card_->counters.accesses, tile_number, tile.instruction_context, word, 0};
        }
        ++card_->counters.violations;
        ++card_->log.violations;
    }
    return violation;
}

void CardModel::complete_instruction(TileSlot& tile) {
    PendingInstruction& pending = tile.pending;
    pending.active = 0;
    tile.instruction_status = pending.status;
    // A failed instruction has no effect. This early return also ensures that the context index
    // and word used below are valid, because a bad context or word always sets a failure bit.
    if (pending.status & INSTRUCTION_FAILURE_MASK) {
        ++card_->counters.instructions_failed;
        return;
    }
    ContextSlot& context = tile.contexts[pending.context];
    if (is_put_debug_data(pending.word)) {
        // The M number comes from bits 23..20, so 0x43308070 copies M[3] into TDI_DATA.
        tile.data = context.m[(pending.word & PUT_DEBUG_DATA_M_MASK) >> PUT_DEBUG_DATA_M_SHIFT];
    } else {
        const std::uint32_t m = (pending.word & GET_SPECIAL_M_MASK) >> GET_SPECIAL_M_SHIFT;
        const std::uint32_t special = pending.word & GET_SPECIAL_REGISTER_MASK;
        // Special 0x70 reads the tile's TDI_DATA, not the special array, so 0x41020070 sets M[2]
        // to the value last written to TDI_DATA.
        context.m[m] = special == SPECIAL_DEBUG_DATA ? tile.data : context.special[special];
    }
}

}  // namespace vek_sim
