#pragma once

#include <string>
#include <utility>
#include <variant>

#include "vek_command/command_errors.hpp"
#include "vek_command/run_failure.hpp"
#include "vek_driver/driver_error.hpp"
#include "vek_error/error.hpp"
#include "vek_error/os_error.hpp"
#include "vek_exchange/exchange_error.hpp"
#include "vek_session/foreign_link.hpp"
#include "vek_session/session_error.hpp"
#include "vek_session/signals.hpp"
#include "vek_triage/card_nodes.hpp"
#include "vek_triage/program.hpp"
#include "vek_triage/snapshot_error.hpp"

namespace vek_triage {

// The SVG map, or the output that --output names, could not be written to its file.
class MapFileError final : public vek_error::Error {
  public:
    enum class What { Picture, Output };

    MapFileError(What what, std::string path, vek_error::OsError cause)
        : what_(what), path_(std::move(path)), cause_(cause) {}
    MapFileError(What what, std::string path, vek_session::ForeignLink cause)
        : what_(what), path_(std::move(path)), cause_(std::move(cause)) {}

    [[nodiscard]] std::string message() const override;
    [[nodiscard]] std::string debug() const override;
    [[nodiscard]] const vek_error::Error* cause() const override {
        return std::visit([](const auto& cause) -> const vek_error::Error* { return &cause; },
                          cause_);
    }

  private:
    What what_;
    std::string path_;
    // A system call failed, or the way to the file goes through a link that is not followed.
    std::variant<vek_error::OsError, vek_session::ForeignLink> cause_;
};

// A card of several could not be read: its failure, named by its device.
class CardError final : public vek_error::Error {
  public:
    CardError(std::string device, const vek_error::Error& cause)
        : device_(std::move(device)), cause_(&cause) {}

    [[nodiscard]] std::string message() const override;
    [[nodiscard]] std::string debug() const override;
    [[nodiscard]] const vek_error::Error* cause() const override { return cause_; }

  private:
    std::string device_;
    const vek_error::Error* cause_;
};

// What ends a triage run early: a failure that is not about one tile (the open, the session,
// the tile numbering, an output, a snapshot that cannot be read) or a signal. A card's failure
// read back from a snapshot is carried as it was recorded. A read that fails for one tile does
// not: it marks the tile.
using RunError =
    vek_command::RunFailure<vek_driver::DriverError, vek_exchange::ExchangeError,
                            vek_command::OutputError, vek_session::Interrupted, MapFileError,
                            vek_session::SessionError, CardSearchError, ProgramError,
                            SnapshotError, RecordedFailure>;

}  // namespace vek_triage
