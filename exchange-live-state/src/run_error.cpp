/*
 * Gives each run failure its debug text and message, and derives the process exit status from
 * whichever failure RunError's variant holds.
 */
#include "exchange_live_state/run_error.hpp"

#include <fmt/format.h>

#include <cerrno>

#include "vek_session/signals.hpp"

namespace exchange_live_state {

std::string ContextError::debug() const {
    return fmt::format("Context {{ message: {}, cause: {} }}", vek_error::quoted(message_),
                       cause_.debug());
}

std::string OutputError::debug() const {
    return fmt::format("Output {{ source: {} }}", cause_.debug());
}

std::string Interrupted::message() const {
    return fmt::format("interrupted by {}", vek_session::signal_name(signal_));
}

std::string Interrupted::debug() const {
    return fmt::format("Interrupted({})", signal_);
}

const vek_error::Error& RunError::top() const noexcept {
    // Every alternative converts to const vek_error::Error&, so one generic visitor returns the
    // common base.
    return std::visit([](const auto& error) -> const vek_error::Error& { return error; }, value_);
}

int RunError::interrupt_signal() const noexcept {
    if (const auto* interrupted = std::get_if<Interrupted>(&value_)) {
        return interrupted->signal();
    }
    if (const auto* session = std::get_if<vek_session::SessionError>(&value_)) {
        return session->interrupt_signal();
    }
    return 0;
}

int RunError::exit_status() const noexcept {
    const int signal = interrupt_signal();
    // A run stopped by signal 2 exits with 130; any failure without a signal exits with 1.
    return signal != 0 ? 128 + signal : 1;
}

RunError output_failure(vek_driver::OsError error) {
    // An EINTR while a signal is pending means that signal cut the write short, so it is reported
    // as an interruption rather than an output error.
    if (const int signal = vek_session::pending_signal(); signal != 0 && error.code() == EINTR) {
        return Interrupted(signal);
    }
    return OutputError(error);
}

RunError session_failure(vek_session::SessionError error) {
    // A driver failure inside the session is unwrapped, so RunError holds the driver error itself;
    // other session errors are kept whole.
    if (const auto* driver = std::get_if<vek_session::SessionError::Driver>(&error.variant())) {
        return driver->error;
    }
    return error;
}

}  // namespace exchange_live_state
