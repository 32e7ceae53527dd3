#pragma once

#include <string>
#include <utility>

#include "vek_command/command_errors.hpp"
#include "vek_command/run_failure.hpp"
#include "vek_driver/driver_error.hpp"
#include "vek_error/error.hpp"
#include "vek_exchange/exchange_error.hpp"
#include "vek_session/session_error.hpp"
#include "vek_session/signals.hpp"

namespace exchange_live_state {

// A driver failure with the tool's note of what it was reading, for example
// "read tile 5 exchange state". The driver error is its cause.
class ContextError final : public vek_error::Error {
  public:
    ContextError(std::string message, vek_driver::DriverError cause)
        : message_(std::move(message)), cause_(std::move(cause)) {}

    [[nodiscard]] std::string message() const override { return message_; }
    [[nodiscard]] std::string debug() const override;
    [[nodiscard]] const vek_error::Error* cause() const override { return &cause_; }

  private:
    std::string message_;
    vek_driver::DriverError cause_;
};

// The card's tile count does not fit the 16-bit logical tile numbers.
class ConversionError final : public vek_error::Error {
  public:
    [[nodiscard]] std::string message() const override {
        return "out of range integral type conversion attempted";
    }
    [[nodiscard]] std::string debug() const override { return "ConversionError"; }
    [[nodiscard]] const vek_error::Error* cause() const override { return nullptr; }
};

using vek_command::OutputError;
using vek_session::Interrupted;

// Whatever ended a run early, carried unchanged to the one place that reports it.
using RunError =
    vek_command::RunFailure<vek_driver::DriverError, vek_exchange::ExchangeError, ConversionError,
                            ContextError, OutputError, Interrupted, vek_session::SessionError>;

}  // namespace exchange_live_state
