#pragma once

#include <optional>

#include "vek_command/command_errors.hpp"
#include "vek_session/signals.hpp"

namespace vek_command {

// The check a command makes before each query, where no context bracket is held: a stop request
// that waited for the last query's bracket is carried out, and a signal that asked the run to
// stop ends the run here, so that it never ends inside a query.
[[nodiscard]] inline std::optional<Interrupted> checkpoint() noexcept {
    vek_session::perform_deferred_stop();
    if (const int signal = vek_session::pending_signal(); signal != 0) {
        return Interrupted(signal);
    }
    return std::nullopt;
}

}  // namespace vek_command
