#include "vek_session/card_lock.hpp"

#include <sys/file.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "vek_driver/monotonic_clock.hpp"
#include "vek_session/signals.hpp"

namespace vek_session {

std::expected<void, SessionError> lock_card(int fd, std::string_view path, LockWait wait) {
    using Clock = vek_driver::SteadyClock;
    const vek_driver::MonotonicTime deadline = Clock::now() + wait.bound;
    const timespec pause = vek_driver::to_timespec(wait.retry);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return {};
        }
        const int error = errno;
        if (error != EWOULDBLOCK && error != EINTR) {
            return std::unexpected(
                SessionError(SessionError::Lock{std::string(path), vek_error::OsError(error)}));
        }
        if (const int signal = pending_signal(); signal != 0) {
            return std::unexpected(SessionError(SessionError::Interrupted{Interrupted(signal)}));
        }
        if (Clock::now() >= deadline) {
            return std::unexpected(
                SessionError(SessionError::Busy{std::string(path), StillLocked(wait.bound)}));
        }
        // A signal cuts the pause short; the next round looks at it.
        ::nanosleep(&pause, nullptr);
    }
}

}  // namespace vek_session
