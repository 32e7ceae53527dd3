#pragma once

// What a context bracket has changed on the card, written down before each change so that a run
// killed inside a bracket can be undone by the next run on the same card. Plain data with a fixed
// layout and lock-free, address-free atomics: it may live in a file that several processes map
// shared, and it is written with plain stores (no system call) by the brackets themselves.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vek_driver {

struct BracketRecord {
    // Bits of `held`.
    static constexpr std::uint32_t CONTEXT_HELD = 1;  // the bracket stopped the context itself
    static constexpr std::uint32_t SCRATCH_HELD = 2;  // M register 0 may differ from `saved_m0`

    static constexpr std::uint32_t MAGIC = 0x56454b42;  // "VEKB"
    static constexpr std::uint32_t LAYOUT_VERSION = 1;

    std::atomic<std::uint32_t> magic;
    std::atomic<std::uint32_t> layout_version;
    std::atomic<std::uint32_t> held;
    std::atomic<std::uint32_t> tile;  // physical tile
    std::atomic<std::uint32_t> context;
    std::atomic<std::uint32_t> initial_state;
    std::atomic<std::uint32_t> old_run_break;
    std::atomic<std::uint32_t> stop_request;  // the TDI_RUN_BREAK value written to stop it
    std::atomic<std::uint32_t> saved_m0;
    std::atomic<std::uint32_t> releasing;  // set before TDI_RUN_BREAK is put back
    std::atomic<std::uint32_t> pid;        // of the run that wrote it; for the user only

    // Stamps a fresh (all-zero) record with the magic and layout version.
    void stamp() noexcept {
        magic.store(MAGIC, std::memory_order_relaxed);
        layout_version.store(LAYOUT_VERSION, std::memory_order_relaxed);
    }
    [[nodiscard]] bool stamped() const noexcept {
        return magic.load(std::memory_order_relaxed) == MAGIC &&
               layout_version.load(std::memory_order_relaxed) == LAYOUT_VERSION;
    }
    [[nodiscard]] bool is_open() const noexcept {
        return held.load(std::memory_order_relaxed) != 0;
    }
    // Clears everything but the stamp and the pid: the held flags first, so that a run killed
    // halfway through leaves a record that holds nothing.
    void close() noexcept {
        held.store(0, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        tile.store(0, std::memory_order_relaxed);
        context.store(0, std::memory_order_relaxed);
        initial_state.store(0, std::memory_order_relaxed);
        old_run_break.store(0, std::memory_order_relaxed);
        stop_request.store(0, std::memory_order_relaxed);
        saved_m0.store(0, std::memory_order_relaxed);
        releasing.store(0, std::memory_order_relaxed);
    }
};

static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<std::uint32_t>) == 4);
static_assert(alignof(BracketRecord) == 4);
static_assert(sizeof(BracketRecord) == 44);
static_assert(offsetof(BracketRecord, magic) == 0);
static_assert(offsetof(BracketRecord, layout_version) == 4);
static_assert(offsetof(BracketRecord, held) == 8);
static_assert(offsetof(BracketRecord, tile) == 12);
static_assert(offsetof(BracketRecord, context) == 16);
static_assert(offsetof(BracketRecord, initial_state) == 20);
static_assert(offsetof(BracketRecord, old_run_break) == 24);
static_assert(offsetof(BracketRecord, stop_request) == 28);
static_assert(offsetof(BracketRecord, saved_m0) == 32);
static_assert(offsetof(BracketRecord, releasing) == 36);
static_assert(offsetof(BracketRecord, pid) == 40);

}  // namespace vek_driver
