#pragma once

// A run's signals. Every catchable signal whose default action ends the process only asks the
// run to stop: the run ends between two queries, releases the device, reports, and then ends by
// that same signal. A stop request (SIGTSTP, SIGTTIN, SIGTTOU) waits while a context bracket is
// held. Signals ignored when the run started stay ignored; SIGPIPE is ignored, so that a closed
// standard output shows as a failed write. A fault the processor raises (SIGSEGV and the like
// with a kernel origin) is never deferred: the action found at installation takes it.
//
// The handlers are installed without SA_RESTART, so that a blocked write returns EINTR and the
// run can end promptly.

#include <string>

#include "vek_driver/bracket_record.hpp"

namespace vek_session {

// Installs the handlers; first thing in main, before the device is opened.
void install_signal_handlers() noexcept;

// The record whose held flags tell that a bracket holds a context; null: none.
void defer_stops_while_held(const vek_driver::BracketRecord* record) noexcept;

// The first terminating signal that arrived, or 0.
[[nodiscard]] int pending_signal() noexcept;

// For the end of a run, once its report is written: blocks every signal that asks the run to
// stop, so that none can arrive unseen before the process has ended, and gives the first that
// arrived during the run or since (noted by a handler, or waiting in the kernel), or 0.
[[nodiscard]] int block_stop_signals() noexcept;

// Undoes block_stop_signals, for a report still to be written: the handlers take what waited.
void unblock_stop_signals() noexcept;

// Performs a stop request that waited for a bracket; call it where no bracket is held.
void perform_deferred_stop() noexcept;

// Ends the process by `signal`: its default action restored, unblocked and raised. Gives
// 128 + signal should the process survive it.
[[nodiscard]] int end_by_signal(int signal) noexcept;

// "SIGINT", "SIGRTMIN+3", "SIGRTMAX", or "signal 99" for a number without a name.
[[nodiscard]] std::string signal_name(int signal);

}  // namespace vek_session
