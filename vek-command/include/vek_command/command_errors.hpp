#pragma once

// The failures every command of the project can end with besides those of the card: its output
// could not be written, or a signal asked it to stop.

#include <string>

#include "vek_error/error.hpp"
#include "vek_error/os_error.hpp"

namespace vek_command {

// A report could not be written to standard output.
class OutputError final : public vek_error::Error {
  public:
    explicit OutputError(vek_error::OsError cause) : cause_(cause) {}

    [[nodiscard]] std::string message() const override { return "write report to standard output"; }
    [[nodiscard]] std::string debug() const override;
    [[nodiscard]] const vek_error::Error* cause() const override { return &cause_; }

  private:
    vek_error::OsError cause_;
};

// The run was asked to stop by a signal and ended after the query in hand.
class Interrupted final : public vek_error::Error {
  public:
    explicit Interrupted(int signal) : signal_(signal) {}

    [[nodiscard]] int signal() const noexcept { return signal_; }
    [[nodiscard]] std::string message() const override;
    [[nodiscard]] std::string debug() const override;
    [[nodiscard]] const vek_error::Error* cause() const override { return nullptr; }

  private:
    int signal_;
};

}  // namespace vek_command
