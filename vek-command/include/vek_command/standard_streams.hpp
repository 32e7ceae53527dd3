#pragma once

// The one way the project's commands write to standard output and standard error: a loop of
// write(2) that goes on after a partial write, and makes a write that a signal cut short again
// unless the signal asked the run to stop.

#include <expected>
#include <string_view>

#include "vek_error/os_error.hpp"

namespace vek_command {

// What a signal that asked the run to stop does to a write.
enum class StopRequest {
    // No write that may block begins, and one cut short, wholly (EINTR) or after part of it went
    // through, fails with EINTR: for report lines, so that a run blocked on a full pipe ends
    // promptly.
    Heeded,
    // The text goes out whole unless a write blocked on the descriptor is cut short (EINTR): for
    // the error report of an interrupted run, the help screen and diagnostics, and writes that
    // never block.
    Ignored,
};

// Writes all of `bytes` to `fd`, or gives the first failure.
[[nodiscard]] std::expected<void, vek_error::OsError> write_all(int fd, std::string_view bytes,
                                                                StopRequest stop);

}  // namespace vek_command
