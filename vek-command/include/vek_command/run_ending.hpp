#pragma once

#include <chrono>
#include <expected>
#include <optional>

#include "vek_command/error_report.hpp"
#include "vek_command/output_stream.hpp"
#include "vek_command/run_failure.hpp"
#include "vek_session/signals.hpp"
#include "vek_session/standard_descriptors.hpp"

namespace vek_command {

// The start of a command's run, first in its main: before anything is opened, so that the device
// can never be standard output, and before the device's window is mapped, whose fault handlers
// pass on to the ones found then.
inline void start_run() noexcept {
    vek_session::open_closed_standard_descriptors();
    vek_session::install_signal_handlers();
}

// How long the report lines of an interrupted run may take to go out.
inline constexpr std::chrono::milliseconds INTERRUPTED_FLUSH_BOUND{200};

// The end of a command's run, in its main: the lines gathered in `out` go out before a failure's
// report, those of an interrupted run only as far as the reader takes them within
// INTERRUPTED_FLUSH_BOUND, so that it ends promptly; a write that fails is the run's failure
// unless it had one. A failure's report goes to standard error. A signal that asked the run to
// stop after its last query, down to the end of the process, ends it as well: the signals are
// blocked until the process ends, and the ones that came are looked at. An interrupted run then
// ends by the signal that stopped it, so that the caller sees it so. Gives the exit status of a
// run that failed otherwise, or nothing for one that did not fail.
template <class Value, class... Errors>
[[nodiscard]] std::optional<int> finish_run(std::expected<Value, RunFailure<Errors...>>& outcome,
                                            OutputStream& out) {
    // A run that a signal asked to stop, whatever else it ended with (a failure of the card in
    // the query in hand), does not wait for a reader that stalls.
    const bool stopping =
        (!outcome && outcome.error().interrupt_signal() != 0) || vek_session::pending_signal() != 0;
    auto flushed =
        stopping ? out.flush_before(std::chrono::steady_clock::now() + INTERRUPTED_FLUSH_BOUND)
                 : out.flush();
    if (!flushed && outcome) {
        outcome = std::unexpected(RunFailure<Errors...>::of_write(flushed.error()));
    }
    if (!outcome) {
        write_error_report(outcome.error().top());
    }
    int signal = outcome ? 0 : outcome.error().interrupt_signal();
    if (const int late = vek_session::block_stop_signals(); signal == 0 && late != 0) {
        signal = late;
        if (outcome) {
            // A report whose reader stalls must not hold the run: a further signal cuts it short.
            vek_session::unblock_stop_signals();
            outcome = std::unexpected(RunFailure<Errors...>(vek_session::Interrupted(signal)));
            write_error_report(outcome.error().top());
        }
    }
    if (signal != 0) {
        return vek_session::end_by_signal(signal);
    }
    if (outcome) {
        return std::nullopt;
    }
    return outcome.error().exit_status();
}

}  // namespace vek_command
