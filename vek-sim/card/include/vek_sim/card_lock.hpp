#pragma once

// The card's lock: every process that uses a card takes it around each model access and each
// driver-call record, so that two processes on one card (two runs of a program, or a test that
// drives the window from two processes) keep the card and its log consistent.
//
// It lives in the state file (CardHeader::lock) and is async-signal-safe: the trapped window
// calls the model from its SIGSEGV handler, so there is no pthread mutex and no allocation, only
// an atomic word holding the holder's pid. A waiter spins, then sleeps in short steps, and now
// and then asks whether the holder still lives (kill(pid, 0), and /proc for a zombie): it takes
// the lock over from a holder that died while holding it, whose access in hand may then be half
// done. Threads of one process wait for each other like processes do; the model is never entered
// again from inside itself (the window's handler blocks every asynchronous signal).

#include <cstdint>

#include "vek_sim/card_layout.hpp"

namespace vek_sim {

// Holds the card's lock for its lifetime.
class CardLockHold {
  public:
    explicit CardLockHold(CardLock& lock);
    ~CardLockHold();
    CardLockHold(const CardLockHold&) = delete;
    CardLockHold& operator=(const CardLockHold&) = delete;

  private:
    CardLock& lock_;
};

}  // namespace vek_sim
