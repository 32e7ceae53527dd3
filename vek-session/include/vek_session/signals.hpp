#pragma once

// What a signal does to a run, in one place.
//
// Every catchable signal whose default action ends the process (SIGTERM, SIGINT, SIGHUP, the
// realtime signals, …) only asks the run to stop: its handler notes it (pending_signal), and the
// run looks at the note where no context bracket is held (checkpoint, before each query), while
// it waits (wait_until: the card's lock, paced samples) or when a blocking call comes back cut
// short (interrupting_signal, call_again). The run then ends with an Interrupted error: it
// releases the device, reports "interrupted by SIGTERM", blocks the signals that ask it to stop
// until the process ends (block_stop_signals), and ends by that same signal (end_by_signal),
// which a shell shows as 128 + N.
//
// A stop request (SIGTSTP, SIGTTIN, SIGTTOU) waits while a context bracket is held and is carried
// out at the next checkpoint. Signals ignored when the run started stay ignored; SIGPIPE is
// ignored, so that a closed standard output shows as a failed write. A fault the processor raises
// (SIGSEGV and the like with a kernel origin) is never deferred: the action found at installation
// takes it.
//
// The handlers are installed without SA_RESTART, so that a blocked write or wait returns EINTR and
// the run can end promptly.

#include <optional>
#include <string>

#include "vek_driver/bracket_record.hpp"
#include "vek_driver/monotonic_clock.hpp"
#include "vek_error/error.hpp"

namespace vek_session {

// Installs the handlers; first thing in main, before the device is opened.
void install_signal_handlers() noexcept;

// The record whose held flags tell that a bracket holds a context; null: none.
void defer_stops_while_held(const vek_driver::BracketRecord* record) noexcept;

// The first terminating signal that arrived, or 0.
[[nodiscard]] int pending_signal() noexcept;

// The run was asked to stop by a signal and ended after the query in hand.
class Interrupted final : public vek_error::Error {
  public:
    explicit Interrupted(int signal) noexcept : signal_(signal) {}

    [[nodiscard]] int signal() const noexcept { return signal_; }
    [[nodiscard]] std::string message() const override;
    [[nodiscard]] std::string debug() const override;
    [[nodiscard]] const vek_error::Error* cause() const override { return nullptr; }

  private:
    int signal_;
};

// The check a run makes before each query, where no context bracket is held: a stop request that
// waited for the last query's bracket is carried out, and a signal that asked the run to stop
// ends the run here, so that it never ends inside a query.
[[nodiscard]] std::optional<Interrupted> checkpoint() noexcept;

// The signal that asked the run to stop when it cut a call short (`error_code` is EINTR), or 0.
[[nodiscard]] int interrupting_signal(int error_code) noexcept;

// True when a call that failed with `error_code` is made again: a signal cut it short without
// asking the run to stop (a stop request, once the run is continued).
[[nodiscard]] bool call_again(int error_code) noexcept;

// Waits until `deadline` on `clock`. A signal that asks the run to stop ends the wait early and
// is given back.
template <vek_driver::MonotonicClock Clock>
[[nodiscard]] std::optional<Interrupted> wait_until(Clock& clock,
                                                    vek_driver::MonotonicTime deadline) {
    while (true) {
        if (auto stop = checkpoint()) {
            return stop;
        }
        // A signal's handler cuts the sleep short; the loop then asks whether it was one that
        // stops the run.
        if (clock.sleep_until(deadline)) {
            return std::nullopt;
        }
    }
}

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
