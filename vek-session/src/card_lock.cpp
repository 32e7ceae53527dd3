#include "vek_session/card_lock.hpp"

#include <sys/file.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "vek_session/signals.hpp"

namespace vek_session {

std::expected<void, SessionError> lock_card(int fd, std::string_view path, LockWait wait) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + wait.bound;
    const auto retry_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait.retry);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return {};
        }
        const int error = errno;
        if (error != EWOULDBLOCK && error != EINTR) {
            return std::unexpected(
                SessionError(SessionError::Lock{std::string(path), vek_driver::OsError(error)}));
        }
        if (const int signal = pending_signal(); signal != 0) {
            return std::unexpected(SessionError(SessionError::Interrupted{signal}));
        }
        if (Clock::now() >= deadline) {
            return std::unexpected(
                SessionError(SessionError::Busy{std::string(path), StillLocked(wait.bound)}));
        }
        // A signal cuts the pause short; the next round looks at it.
        const timespec pause{static_cast<std::time_t>(retry_ns.count() / 1'000'000'000),
                             static_cast<long>(retry_ns.count() % 1'000'000'000)};
        ::nanosleep(&pause, nullptr);
    }
}

}  // namespace vek_session
