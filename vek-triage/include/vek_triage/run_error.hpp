#pragma once

#include <string>
#include <utility>

#include "vek_command/command_errors.hpp"
#include "vek_command/run_failure.hpp"
#include "vek_driver/driver_error.hpp"
#include "vek_error/error.hpp"
#include "vek_error/os_error.hpp"
#include "vek_exchange/exchange_error.hpp"
#include "vek_session/session_error.hpp"
#include "vek_triage/snapshot.hpp"

namespace vek_triage {

// The SVG map could not be written to its file.
class MapFileError final : public vek_error::Error {
  public:
    MapFileError(std::string path, vek_error::OsError cause)
        : path_(std::move(path)), cause_(cause) {}

    [[nodiscard]] std::string message() const override;
    [[nodiscard]] std::string debug() const override;
    [[nodiscard]] const vek_error::Error* cause() const override { return &cause_; }

  private:
    std::string path_;
    vek_error::OsError cause_;
};

// What ends a triage run early: a failure that is not about one tile (the open, the session,
// the tile numbering, an output) or a signal. A read that fails for one tile does not: it marks
// the tile.
using RunError = vek_command::RunFailure<vek_driver::DriverError, vek_exchange::ExchangeError,
                                         vek_command::OutputError, vek_command::Interrupted,
                                         MapFileError, vek_session::SessionError, SnapshotError>;

}  // namespace vek_triage
