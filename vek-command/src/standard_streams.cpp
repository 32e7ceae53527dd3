#include "vek_command/standard_streams.hpp"

#include <unistd.h>

#include <cerrno>

#include "vek_session/signals.hpp"

namespace vek_command {

std::expected<void, vek_error::OsError> write_all(int fd, std::string_view bytes,
                                                  StopRequest stop) {
    while (!bytes.empty()) {
        // A signal already asked the run to stop: no write that may block begins.
        if (stop == StopRequest::Heeded && vek_session::pending_signal() != 0) {
            return std::unexpected(vek_error::OsError(EINTR));
        }
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (vek_session::call_again(errno)) {
                continue;
            }
            return std::unexpected(vek_error::OsError(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        // A signal that lands after part of a write went through cuts it short, not with EINTR.
        if (stop == StopRequest::Heeded && !bytes.empty() && vek_session::pending_signal() != 0) {
            return std::unexpected(vek_error::OsError(EINTR));
        }
    }
    return {};
}

}  // namespace vek_command
