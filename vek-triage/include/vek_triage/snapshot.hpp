#pragma once

// Reading back what `vek-triage --json` wrote: the run's record and the card as it was read, so
// that every output renders from a file exactly as it did from the card. A snapshot is input from
// outside: anything but a whole, well-formed snapshot of this format is refused with the file
// and the line, and nothing of it is used.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "vek_error/error.hpp"
#include "vek_triage/card_reading.hpp"
#include "vek_triage/provenance.hpp"

namespace vek_triage {

// The largest snapshot read: a card of 65536 tiles with every sample of --samples 100 fits in
// well under this; anything larger is not a snapshot vek-triage wrote.
inline constexpr std::size_t SNAPSHOT_SIZE_LIMIT = 256 * 1024 * 1024;

struct Snapshot {
    RunRecord run;
    CardReading card;
};

// A snapshot file that cannot be used: which file, which line (0 for the file as a whole), and
// what is wrong there.
class SnapshotError final : public vek_error::Error {
  public:
    SnapshotError(std::string path, std::size_t line, std::string problem)
        : path_(std::move(path)), line_(line), problem_(std::move(problem)) {}

    [[nodiscard]] std::string message() const override;
    [[nodiscard]] std::string debug() const override;
    [[nodiscard]] const vek_error::Error* cause() const override { return nullptr; }

    [[nodiscard]] std::size_t line() const noexcept { return line_; }
    [[nodiscard]] const std::string& problem() const noexcept { return problem_; }

  private:
    std::string path_;
    std::size_t line_;
    std::string problem_;
};

// Reads the snapshot in the file at `path`.
[[nodiscard]] std::expected<Snapshot, SnapshotError> read_snapshot(const std::string& path);

// Reads a snapshot from its text; `path` names it in errors.
[[nodiscard]] std::expected<Snapshot, SnapshotError> parse_snapshot(std::string_view path,
                                                                    std::string_view text);

}  // namespace vek_triage
