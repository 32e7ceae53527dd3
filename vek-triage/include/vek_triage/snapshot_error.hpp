#pragma once

// The failures that come of reading a snapshot back: a file that is no usable snapshot, and a
// card's failure as the snapshot recorded it (its message, no longer its chain of causes).

#include <cstddef>
#include <string>
#include <string_view>

#include "vek_error/error.hpp"

namespace vek_triage {

// Why a card was not read, as a script or a timer tells them apart.
enum class CardFailureKind {
    Busy,     // another run holds the card: try again later
    Missing,  // no device behind the node
    Failed,   // anything else: the open, the lock or the repair of a killed run's bracket failed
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

// A card that the run which wrote a snapshot could not read: the failure's line (its messages
// down the chain, joined by ": ") and its kind, as that run wrote them.
class RecordedFailure final : public vek_error::Error {
  public:
    RecordedFailure(std::string line, CardFailureKind kind, bool interrupted = false)
        : line_(std::move(line)), kind_(kind), interrupted_(interrupted) {}

    [[nodiscard]] std::string message() const override { return line_; }
    [[nodiscard]] std::string debug() const override;
    [[nodiscard]] const vek_error::Error* cause() const override { return nullptr; }

    [[nodiscard]] CardFailureKind kind() const noexcept { return kind_; }
    // Whether a signal stopped that run before it read the card.
    [[nodiscard]] bool interrupted() const noexcept { return interrupted_; }

  private:
    std::string line_;
    CardFailureKind kind_;
    bool interrupted_;
};

// The reason a card was not read when a signal stopped the run first.
inline constexpr std::string_view INTERRUPTED_REASON = "interrupted";

// "busy", "missing", "failed": the names outputs give the kinds.
[[nodiscard]] std::string_view failure_kind_name(CardFailureKind kind) noexcept;

}  // namespace vek_triage
