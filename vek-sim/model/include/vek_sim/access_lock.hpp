#pragma once

// The card's access lock: every process that uses a card takes it around each model access and
// each driver-call record, so that two processes on one card (two runs of a program, or a test
// that drives the window from two processes) keep the card and its log consistent. It is the
// simulated card's own, for one register access at a time; a run's lock on the device is
// another matter (vek-session).
//
// It lives in the state file (CardHeader::access_lock) and is async-signal-safe: the trapped
// window calls the model from its SIGSEGV handler, so there is no pthread mutex and no
// allocation, only an atomic word naming the holder by its pid and its start time. A waiter
// spins, then sleeps in short steps, and now and then asks whether the holder still lives (no
// such process, a zombie, or a process of that pid that started at another time, read from
// /proc): it takes the lock over from a holder that died while holding it, whose access in hand
// may then be half done. Threads of one process wait for each other like processes do; the model
// is never entered again from inside itself (the window's handler blocks every asynchronous
// signal).

#include <cstdint>

#include "vek_sim/card_layout.hpp"

namespace vek_sim {

// Holds the card's access lock for its lifetime.
class AccessLockHold {
  public:
    explicit AccessLockHold(AccessLock& lock);
    ~AccessLockHold();
    AccessLockHold(const AccessLockHold&) = delete;
    AccessLockHold& operator=(const AccessLockHold&) = delete;

  private:
    AccessLock& lock_;
};

// The pid of the lock's holder, 0 when it is free.
[[nodiscard]] inline std::int32_t holder_pid(const AccessLock& lock) {
    return static_cast<std::int32_t>(lock.holder & 0xFFFF'FFFFU);
}

// How the lock names the calling process: its pid and the low 32 bits of its start time.
// Async-signal-safe; asked of the kernel once per process, like current_process_id.
[[nodiscard]] std::uint64_t current_process_identity();

}  // namespace vek_sim
