/*
 * Takes an exclusive, non-blocking flock on the card's descriptor and tries again every wait.retry
 * until wait.bound has passed. Contention or EINTR leads to another try; any other failure ends
 * the call as a Lock error. Running out of time ends it as Busy with a StillLocked cause. A signal
 * that asks the run to stop ends it as Interrupted; this is checked after each failed try and
 * during each pause.
 */
#include "vek_session/card_lock.hpp"

#include <sys/file.h>

#include <cerrno>
#include <string>

#include "vek_driver/monotonic_clock.hpp"
#include "vek_session/signals.hpp"

namespace vek_session {

std::expected<void, SessionError> lock_card(int fd, std::string_view path, LockWait wait) {
    vek_driver::SteadyClock clock;
    const vek_driver::MonotonicTime deadline = clock.now() + wait.bound;
    const auto interrupted = [](const Interrupted& stop) {
        return std::unexpected(SessionError(SessionError::Interrupted{stop}));
    };
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return {};
        }
        const int error = errno;
        if (error != EWOULDBLOCK && error != EINTR) {
            return std::unexpected(
                SessionError(SessionError::Lock{std::string(path), vek_error::OsError(error)}));
        }
        if (auto stop = checkpoint()) {
            return interrupted(*stop);
        }
        // With a bound of zero, one try is made and a held lock answers Busy at once, since the
        // deadline is already reached.
        if (clock.now() >= deadline) {
            return std::unexpected(
                SessionError(SessionError::Busy{std::string(path), StillLocked(wait.bound)}));
        }
        if (auto stop = wait_until(clock, clock.now() + wait.retry)) {
            return interrupted(*stop);
        }
    }
}

}  // namespace vek_session
