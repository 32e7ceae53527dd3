#pragma once

// close_open_bracket written against the brackets' seam, so that tests can make its register
// accesses fail.

#include <cstdint>
#include <limits>

#include "vek_driver/bracket_recovery.hpp"
#include "vek_driver/detail/bracket_recorder.hpp"
#include "vek_driver/detail/tile_context_impl.hpp"

namespace vek_driver::detail {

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

[[nodiscard]] inline bool names_a_context(const BracketRecovery& found) noexcept {
    return found.context < TILE_CONTEXT_COUNT &&
           found.tile <= std::numeric_limits<std::uint16_t>::max() &&
           valid_config_offset(
               tile_debug_offset(static_cast<std::uint16_t>(found.tile), TDI_EXCHANGE_CONTROL));
}

template <TileDebugRegisters Registers>
Result<BracketRecovery> close_open_bracket(const Registers& registers, BracketRecord& record,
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
    BracketRecorder recorder(&record);
    recorder.start_releasing();
    Result<void> scratch_restored;
    if ((found.held & BracketRecord::SCRATCH_HELD) != 0) {
        scratch_restored = restore_tile_scratch(registers, tile, found.context,
                                                std::span<const std::uint32_t>(&found.saved_m0, 1));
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

}  // namespace vek_driver::detail
