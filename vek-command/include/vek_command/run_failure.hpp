#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "vek_command/command_errors.hpp"
#include "vek_driver/driver_error.hpp"
#include "vek_error/error.hpp"
#include "vek_error/os_error.hpp"
#include "vek_session/session_error.hpp"
#include "vek_session/signals.hpp"

namespace vek_command {

// Whatever ended a command's run early, one of `Errors`, carried unchanged to the one place that
// reports it.
template <class... Errors>
class RunFailure {
  public:
    using Value = std::variant<Errors...>;

    template <class Error>
    requires std::is_constructible_v<Value, Error&&> RunFailure(Error&& error)
        : value_(std::forward<Error>(error)) {}  // NOLINT: implicit

    // A failed write of a report: an interrupt when a signal that asked the run to stop cut it
    // short, an OutputError otherwise.
    [[nodiscard]] static RunFailure of_write(vek_error::OsError error) {
        if (const int signal = vek_session::interrupting_signal(error.code()); signal != 0) {
            return vek_session::Interrupted(signal);
        }
        return OutputError(error);
    }

    // A session that did not open: the driver's error as it is when the device could not be
    // opened, so that its report reads as a failed open always has, and a signal that ended the
    // wait for the card as any other interruption.
    [[nodiscard]] static RunFailure of_session(vek_session::SessionError error) {
        if (const auto* driver = std::get_if<vek_session::SessionError::Driver>(&error.variant())) {
            return driver->error;
        }
        if (const auto* stop =
                std::get_if<vek_session::SessionError::Interrupted>(&error.variant())) {
            return stop->error;
        }
        return error;
    }

    [[nodiscard]] const Value& value() const noexcept { return value_; }
    // The top of the chain of causes that the report shows.
    [[nodiscard]] const vek_error::Error& top() const noexcept {
        return std::visit([](const auto& error) -> const vek_error::Error& { return error; },
                          value_);
    }
    // The signal that asked the run to stop, or 0.
    [[nodiscard]] int interrupt_signal() const noexcept {
        return std::visit([](const auto& error) { return stop_signal(error); }, value_);
    }
    // 128 + the signal for an interrupted run, 1 for every failure.
    [[nodiscard]] int exit_status() const noexcept {
        const int signal = interrupt_signal();
        return signal != 0 ? 128 + signal : 1;
    }

  private:
    static int stop_signal(const vek_session::Interrupted& error) noexcept {
        return error.signal();
    }
    static int stop_signal(const vek_session::SessionError& error) noexcept {
        return error.interrupt_signal();
    }
    static int stop_signal(const vek_error::Error&) noexcept { return 0; }

    Value value_;
};

}  // namespace vek_command
