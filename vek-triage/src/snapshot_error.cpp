/*
 * Renders snapshot errors for the user and for debugging, and names each card failure kind. The
 * snapshot reader matches a recorded "reason" against these same names.
 */
#include "vek_triage/snapshot_error.hpp"

#include <fmt/format.h>

#include "vek_error/shown_text.hpp"

namespace vek_triage {

std::string SnapshotError::message() const {
    // A line of 0 marks a problem with the file as a whole, such as one that cannot be opened or
    // read, rather than with one of its lines.
    if (line_ == 0) {
        return fmt::format("snapshot {}: {}", vek_error::shown_text(path_), problem_);
    }
    return fmt::format("snapshot {}, line {}: {}", vek_error::shown_text(path_), line_, problem_);
}

std::string SnapshotError::debug() const {
    return fmt::format("Snapshot {{ path: {}, line: {}, problem: {} }}", vek_error::quoted(path_),
                       line_, vek_error::quoted(problem_));
}

std::string RecordedFailure::debug() const {
    return fmt::format("Recorded {{ line: {}, kind: {} }}", vek_error::quoted(line_),
                       failure_kind_name(kind_));
}

std::string_view failure_kind_name(CardFailureKind kind) noexcept {
    switch (kind) {
        case CardFailureKind::Busy:
            return "busy";
        case CardFailureKind::Missing:
            return "missing";
        case CardFailureKind::Failed:
            return "failed";
    }
    // Reached only for a value outside the three enumerators, which then reads as "failed".
    return "failed";
}

}  // namespace vek_triage
