#pragma once

// What a context bracket has changed on the card, written down before each change so that a run
// killed inside a bracket can be undone by the next run on the same card. Plain data with a fixed
// layout and lock-free, address-free atomics: it may live in a file that several processes map
// shared, and it is written with plain stores (no system call) by the brackets themselves.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vek_driver {

// The card a record belongs to, as the run that wrote it opened it: the system's boot (a card
// is reset when the system starts) and the device node's identity, including its change time
// (a driver reload, or a card loaded afresh, makes the node anew).
struct RecordOwner {
    std::array<std::uint32_t, 4> boot_id{};  // /proc/sys/kernel/random/boot_id, 16 bytes
    std::uint64_t device = 0;                // of the node: st_dev, st_ino, st_rdev
    std::uint64_t inode = 0;
    std::uint64_t rdev = 0;
    std::int64_t change_seconds = 0;  // st_ctim
    std::uint32_t change_nanoseconds = 0;

    friend bool operator==(const RecordOwner&, const RecordOwner&) = default;
};

struct BracketRecord {
    // Bits of `held`.
    static constexpr std::uint32_t CONTEXT_HELD = 1;  // the bracket stopped the context itself
    static constexpr std::uint32_t SCRATCH_HELD = 2;  // M register 0 may differ from `saved_m0`

    static constexpr std::uint32_t MAGIC = 0x56454b42;  // "VEKB"
    static constexpr std::uint32_t LAYOUT_VERSION = 2;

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
    // Set once the value the bracket's operation left in M register 0 is known (`copied_m0`):
    // M register 0 then holds it or `saved_m0`. While the operation runs, it holds either
    // `saved_m0` or a value no one has read yet.
    std::atomic<std::uint32_t> copied_known;
    std::atomic<std::uint32_t> copied_m0;
    // RecordOwner, in 32-bit words, written when a run takes the record, before any bracket.
    std::atomic<std::uint32_t> owner[13];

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
    // Clears everything but the stamp, the pid and the owner: the held flags first, so that a
    // run killed halfway through leaves a record that holds nothing.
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
        copied_known.store(0, std::memory_order_relaxed);
        copied_m0.store(0, std::memory_order_relaxed);
    }

    void set_owner(const RecordOwner& o) noexcept {
        const std::uint32_t words[13] = {
            o.boot_id[0],
            o.boot_id[1],
            o.boot_id[2],
            o.boot_id[3],
            low(o.device),
            high(o.device),
            low(o.inode),
            high(o.inode),
            low(o.rdev),
            high(o.rdev),
            low(static_cast<std::uint64_t>(o.change_seconds)),
            high(static_cast<std::uint64_t>(o.change_seconds)),
            o.change_nanoseconds,
        };
        for (std::size_t i = 0; i < 13; ++i) {
            owner[i].store(words[i], std::memory_order_relaxed);
        }
    }
    [[nodiscard]] RecordOwner recorded_owner() const noexcept {
        std::uint32_t w[13];
        for (std::size_t i = 0; i < 13; ++i) {
            w[i] = owner[i].load(std::memory_order_relaxed);
        }
        return {{w[0], w[1], w[2], w[3]},
                join(w[4], w[5]),
                join(w[6], w[7]),
                join(w[8], w[9]),
                static_cast<std::int64_t>(join(w[10], w[11])),
                w[12]};
    }

  private:
    static std::uint32_t low(std::uint64_t v) noexcept { return static_cast<std::uint32_t>(v); }
    static std::uint32_t high(std::uint64_t v) noexcept {
        return static_cast<std::uint32_t>(v >> 32);
    }
    static std::uint64_t join(std::uint32_t lo, std::uint32_t hi) noexcept {
        return (static_cast<std::uint64_t>(hi) << 32) | lo;
    }
};

static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<std::uint32_t>) == 4);
static_assert(alignof(BracketRecord) == 4);
static_assert(sizeof(BracketRecord) == 104);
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
static_assert(offsetof(BracketRecord, copied_known) == 44);
static_assert(offsetof(BracketRecord, copied_m0) == 48);
static_assert(offsetof(BracketRecord, owner) == 52);

}  // namespace vek_driver
