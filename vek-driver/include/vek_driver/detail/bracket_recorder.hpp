#pragma once

// The stores one context bracket makes into its BracketRecord, each placed before the card write
// it covers. Plain relaxed stores and release fences: on x86 a `mov` each and a compiler barrier,
// with no system call, no allocation and no register access. With no record, nothing.

#include <atomic>
#include <cstdint>

#include "vek_driver/bracket_record.hpp"

namespace vek_driver::detail {

class BracketRecorder {
  public:
    explicit BracketRecorder(BracketRecord* record) noexcept : record_(record) {}

    // The bracket's context and what it read, before anything is written to the card. Holds
    // nothing yet: a context that is already quiescent is not stopped.
    void enter(std::uint16_t physical_tile, std::uint32_t context, std::uint32_t initial_state,
               std::uint32_t old_run_break) noexcept {
        if (record_ == nullptr) {
            return;
        }
        record_->tile.store(physical_tile, std::memory_order_relaxed);
        record_->context.store(context, std::memory_order_relaxed);
        record_->initial_state.store(initial_state, std::memory_order_relaxed);
        record_->old_run_break.store(old_run_break, std::memory_order_relaxed);
    }

    // Before the stop request is written.
    void hold_context(std::uint32_t stop_request) noexcept {
        if (record_ == nullptr) {
            return;
        }
        record_->stop_request.store(stop_request, std::memory_order_relaxed);
        set_held(BracketRecord::CONTEXT_HELD);
    }

    // After M register 0 was read, before the instruction that changes it.
    void hold_scratch(std::uint32_t saved_m0) noexcept {
        if (record_ == nullptr) {
            return;
        }
        record_->saved_m0.store(saved_m0, std::memory_order_relaxed);
        set_held(BracketRecord::SCRATCH_HELD);
    }

    // Once the value the operation left in M register 0 is read back, before the card write
    // that puts M register 0 back: from here on M register 0 holds that value or the saved one,
    // which the next run can check.
    void note_copied(std::uint32_t value) noexcept {
        if (record_ == nullptr || (held() & BracketRecord::SCRATCH_HELD) == 0) {
            return;
        }
        record_->copied_m0.store(value, std::memory_order_relaxed);
        record_->copied_known.store(1, std::memory_order_release);
        before_card_write();
    }

    // After the instruction that put M register 0 back completed (or failed).
    void release_scratch() noexcept {
        if (record_ == nullptr) {
            return;
        }
        after_card_writes();
        record_->held.store(held() & ~BracketRecord::SCRATCH_HELD, std::memory_order_relaxed);
    }

    // Before TDI_RUN_BREAK is put back.
    void start_releasing() noexcept {
        if (record_ == nullptr) {
            return;
        }
        record_->releasing.store(1, std::memory_order_relaxed);
        before_card_write();
    }

    // After the last card write of the bracket.
    void close() noexcept {
        if (record_ == nullptr) {
            return;
        }
        after_card_writes();
        record_->close();
    }

  private:
    [[nodiscard]] std::uint32_t held() const noexcept {
        return record_->held.load(std::memory_order_relaxed);
    }

    // The fields stored so far are in place before the flag that makes them count, and the flag
    // before the card write that follows (the fence is a compiler barrier for the volatile
    // accesses, which are not atomics).
    void set_held(std::uint32_t flag) noexcept {
        record_->held.store(held() | flag, std::memory_order_release);
        before_card_write();
    }
    static void before_card_write() noexcept {
        std::atomic_thread_fence(std::memory_order_release);
    }
    // The card accesses made so far are not moved past the store that follows.
    static void after_card_writes() noexcept {
        std::atomic_thread_fence(std::memory_order_release);
    }

    BracketRecord* record_;
};

}  // namespace vek_driver::detail
