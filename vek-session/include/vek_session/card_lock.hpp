#pragma once

#include <chrono>
#include <expected>
#include <string_view>

#include "vek_session/session_error.hpp"

namespace vek_session {

// How long a run waits for another run's lock on the card, and how often it tries.
struct LockWait {
    std::chrono::milliseconds bound{2000};
    std::chrono::milliseconds retry{10};
};

// Takes the exclusive lock of one run on the card behind `fd` (an advisory lock on the node's
// inode, whatever path named it), waiting at most `wait.bound` for a run that holds it. A
// pending terminating signal ends the wait. The lock goes with the descriptor's close.
[[nodiscard]] std::expected<void, SessionError> lock_card(int fd, std::string_view path,
                                                          LockWait wait = {});

}  // namespace vek_session
