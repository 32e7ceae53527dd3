#pragma once

// The card's access lock: every process that uses a card takes it around each model access and
// each driver-call record, so that two processes on one card (two runs of a program, or a test
// that drives the window from two processes) keep the card and its log consistent. It is the
// simulated card's own, for one register access at a time; a run's lock on the device is
// another matter (vek-session).
//
// It lives in the state file (CardHeader::access_lock) as a robust mutex shared between
// processes: when its holder ends while holding it, however it ends (SIGKILL included), the
// kernel releases it and tells the next taker, whose access then goes ahead (the one the holder
// had in hand may be half done). Nothing depends on the holder's pid, which the system may have
// given to another process since. Threads of one process wait for each other like processes do.
//
// The trapped window takes it from its SIGSEGV handler. pthread_mutex_lock is not on POSIX's list
// of async-signal-safe calls, but it is safe here: the handler runs only for a fault of a window
// access, never inside a lock operation of the thread it interrupted, and the model is never
// entered again from inside itself (the handler blocks every asynchronous signal). An access that
// finds the lock free makes no system call; a waiter sleeps in the kernel.

#include <cstdint>

#include "vek_sim/card_layout.hpp"

namespace vek_sim {

// Makes the lock of a new card, before any process uses the card.
void make_access_lock(AccessLock& lock);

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

// The thread id of the lock's holder (a single-threaded process's pid), 0 when it is free. For
// tests and reports, which look at a card no access is changing.
[[nodiscard]] inline std::int32_t holder_thread(const AccessLock& lock) {
    return lock.mutex.__data.__owner;
}

}  // namespace vek_sim
