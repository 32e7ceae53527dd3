#pragma once

// Closing a context bracket that a killed run left open, from its BracketRecord.

#include <cstdint>
#include <limits>
#include <span>

#include "vek_driver/bracket_record.hpp"
#include "vek_driver/detail/bracket_recorder.hpp"
#include "vek_driver/device.hpp"

namespace vek_driver {

// What close_open_bracket found and did.
struct BracketRecovery {
    enum class Outcome : std::uint8_t {
        NothingOpen,  // the record held nothing; no register was touched
        Closed,       // the card showed what the killed run left, and was put back
        Discarded,    // the card showed something else; the record was cleared, nothing written
    };
    // Why a record was discarded.
    enum class Mismatch : std::uint8_t {
        None,
        NoSuchContext,      // the record names a tile or context no card has
        RunBreakChanged,    // TDI_RUN_BREAK is not as the killed run left it
        ContextNotStopped,  // the context the killed run stopped is no longer stopped
        StateChanged,       // a context that was quiescent is in another state now
        OtherBoot,          // the record was written before the system last started
        OtherNode,          // the device node is not the one the record was written for
        ScratchChanged,     // M register 0 holds neither value the killed run left there
    };

    Outcome outcome = Outcome::NothingOpen;
    Mismatch mismatch = Mismatch::None;
    // As recorded.
    std::uint32_t tile = 0;
    std::uint32_t context = 0;
    std::uint32_t pid = 0;
    std::uint32_t held = 0;  // BracketRecord::CONTEXT_HELD, SCRATCH_HELD
    bool releasing = false;
    std::uint32_t initial_state = 0;
    std::uint32_t old_run_break = 0;
    std::uint32_t stop_request = 0;
    std::uint32_t saved_m0 = 0;
    bool copied_known = false;
    std::uint32_t copied_m0 = 0;
    // The card's readings, when they were made (M register 0 only when the record says what it
    // may hold).
    std::uint32_t state = 0;
    std::uint32_t run_break = 0;
    std::uint32_t m0 = 0;
    // What was written back (Closed).
    bool restored_m0 = false;
    bool restored_run_break = false;
    bool resumed = false;
};

// Whether the card still shows what the run that left `found` open left there.
[[nodiscard]] constexpr BracketRecovery::Mismatch judge_open_bracket(
    const BracketRecovery& found) noexcept {
    using Mismatch = BracketRecovery::Mismatch;
    if ((found.held & BracketRecord::CONTEXT_HELD) != 0) {
        const bool as_requested = found.run_break == found.stop_request;
        const bool as_restored = found.releasing && found.run_break == found.old_run_break;
        if (!as_requested && !as_restored) {
            return Mismatch::RunBreakChanged;
        }
        if (is_stopped_state(found.state)) {
            return Mismatch::None;
        }
        // A stop that had not shown yet: its request is still in place and the context is as it
        // was, so only the run break needs putting back.
        const bool never_stopped = !found.releasing && as_requested &&
                                   (found.held & BracketRecord::SCRATCH_HELD) == 0 &&
                                   found.state == found.initial_state;
        return never_stopped ? Mismatch::None : Mismatch::ContextNotStopped;
    }
    // Only M register 0 is held: the context was quiescent and nothing else was written.
    if (found.run_break != found.old_run_break) {
        return Mismatch::RunBreakChanged;
    }
    return found.state == found.initial_state ? Mismatch::None : Mismatch::StateChanged;
}

// Whether the record names a tile and context that a card can have.
[[nodiscard]] inline bool names_a_context(const BracketRecovery& found) noexcept {
    return found.context < TILE_CONTEXT_COUNT &&
           found.tile <= std::numeric_limits<std::uint16_t>::max() &&
           detail::valid_config_offset(
               tile_debug_offset(static_cast<std::uint16_t>(found.tile), TDI_EXCHANGE_CONTROL));
}

// When `record` holds an open bracket: first makes sure the record belongs to this card as it
// is now. It must come from this boot and this device node (`here`, against the owner the
// record names); the recorded context's state and TDI_RUN_BREAK must be as the killed run left
// them; and, once the record says what M register 0 holds, M register 0 must hold it (read the
// way every query reads a stopped context's M register). Then it puts back M register 0 (if it
// may have changed), TDI_RUN_BREAK and the context's run state. When anything differs it writes
// nothing. The record is closed either way. A failure to put M register 0 back is given after
// the context was let go; a failure of a read, of the run-break restore or of the resume is given
// at once, and the record then stays open for the next run.
//
// Written against TileDebugRegisters, so that tests can make its register accesses fail; the
// session runs it on the Device.
template <detail::TileDebugRegisters Registers>
[[nodiscard]] Result<BracketRecovery> close_open_bracket(const Registers& registers,
                                                         BracketRecord& record,
                                                         const RecordOwner& here) {
    using Outcome = BracketRecovery::Outcome;
    using Mismatch = BracketRecovery::Mismatch;
    BracketRecovery found;
    found.pid = record.pid.load(std::memory_order_relaxed);
    found.held = record.held.load(std::memory_order_acquire);
    if (found.held == 0) {
        return found;
    }
    found.tile = record.tile.load(std::memory_order_relaxed);
    found.context = record.context.load(std::memory_order_relaxed);
    found.releasing = record.releasing.load(std::memory_order_relaxed) != 0;
    found.initial_state = record.initial_state.load(std::memory_order_relaxed);
    found.old_run_break = record.old_run_break.load(std::memory_order_relaxed);
    found.stop_request = record.stop_request.load(std::memory_order_relaxed);
    found.saved_m0 = record.saved_m0.load(std::memory_order_relaxed);
    found.copied_known = record.copied_known.load(std::memory_order_acquire) != 0;
    found.copied_m0 = record.copied_m0.load(std::memory_order_relaxed);

    const auto discard = [&](Mismatch mismatch) {
        record.close();
        found.outcome = Outcome::Discarded;
        found.mismatch = mismatch;
        return found;
    };
    const RecordOwner owner = record.recorded_owner();
    if (owner.boot_id != here.boot_id) {
        return discard(Mismatch::OtherBoot);
    }
    if (owner != here) {
        return discard(Mismatch::OtherNode);
    }
    if (!names_a_context(found)) {
        return discard(Mismatch::NoSuchContext);
    }
    const auto tile = static_cast<std::uint16_t>(found.tile);
    auto state = registers.tile_context_state(tile, found.context);
    if (!state) {
        return std::unexpected(std::move(state.error()));
    }
    auto run_break = registers.read_tile_debug(tile, TDI_RUN_BREAK);
    if (!run_break) {
        return std::unexpected(std::move(run_break.error()));
    }
    found.state = *state;
    found.run_break = *run_break;
    if (const Mismatch mismatch = judge_open_bracket(found); mismatch != Mismatch::None) {
        return discard(mismatch);
    }
    // A stopped context's M register 0 changes only by an instruction: one that holds neither
    // value the killed run left there belongs to another card, or another program's stop.
    if ((found.held & BracketRecord::SCRATCH_HELD) != 0 && found.copied_known) {
        auto m0 = registers.read_tile_m_register_in_context(tile, found.context, 0);
        if (!m0) {
            return std::unexpected(std::move(m0.error()));
        }
        found.m0 = *m0;
        if (found.m0 != found.saved_m0 && found.m0 != found.copied_m0) {
            return discard(Mismatch::ScratchChanged);
        }
    }

    // The same order as the bracket's own release, so that a run killed in here is recovered
    // by the next one in turn. As in the bracket, M register 0 is put back once: a failure to do
    // so is given once the context is let go, and not left to the next run.
    detail::BracketRecorder recorder(&record);
    recorder.start_releasing();
    Result<void> scratch_restored;
    if ((found.held & BracketRecord::SCRATCH_HELD) != 0) {
        scratch_restored = detail::restore_tile_scratch(
            registers, tile, found.context, std::span<const std::uint32_t>(&found.saved_m0, 1));
        recorder.release_scratch();
        found.restored_m0 = scratch_restored.has_value();
    }
    if ((found.held & BracketRecord::CONTEXT_HELD) != 0) {
        const std::uint32_t context_bit = 1U << found.context;
        if (auto written = registers.write_tile_debug(tile, TDI_RUN_BREAK, found.old_run_break);
            !written) {
            return std::unexpected(std::move(written.error()));
        }
        found.restored_run_break = true;
        bool stopped = is_stopped_state(found.state);
        if (!stopped && (found.old_run_break & context_bit) == 0) {
            // A stop still requested when the state was read may have shown since, and only
            // the write above ended the request: the state read now is final.
            auto now = registers.tile_context_state(tile, found.context);
            if (!now) {
                return std::unexpected(std::move(now.error()));
            }
            stopped = is_stopped_state(*now);
        }
        if ((found.old_run_break & context_bit) == 0 && stopped) {
            if (auto resumed = registers.write_tile_debug(tile, TDI_RESUME, context_bit);
                !resumed) {
                return std::unexpected(std::move(resumed.error()));
            }
            found.resumed = true;
        }
    }
    recorder.close();
    if (!scratch_restored) {
        return std::unexpected(std::move(scratch_restored.error()));
    }
    found.outcome = Outcome::Closed;
    return found;
}

}  // namespace vek_driver
