#pragma once

// A failure every command of the project can end with besides those of the card: its output
// could not be written. (The other, a signal that asked the run to stop, is vek_session's
// Interrupted.)

#include <string>

#include "vek_error/error.hpp"
#include "vek_error/os_error.hpp"

namespace vek_command {

// A report could not be written to standard output.
class OutputError final : public vek_error::Error {
  public:
    explicit OutputError(vek_error::OsError cause) : cause_(cause) {}

    [[nodiscard]] const vek_error::OsError& source() const noexcept { return cause_; }
    [[nodiscard]] std::string message() const override { return "write report to standard output"; }
    [[nodiscard]] std::string debug() const override;
    [[nodiscard]] const vek_error::Error* cause() const override { return &cause_; }

  private:
    vek_error::OsError cause_;
};

}  // namespace vek_command
