/*
 * Buffers report lines for one descriptor and writes them through write_all. The first failed
 * write is remembered in failed_errno_, and every later call returns that error without writing
 * again. The deadline variants poll for room before each piece, so a reader that stalls ends the
 * run with ETIMEDOUT instead of blocking it.
 */
#include "vek_command/output_stream.hpp"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vek_command/standard_streams.hpp"

namespace vek_command {

// On a terminal every line is flushed at once; otherwise lines wait until the buffer fills or
// flush is called.
OutputStream::OutputStream(int fd) : fd_(fd), line_by_line_(::isatty(fd) == 1) {}

std::expected<void, vek_error::OsError> OutputStream::write_line(std::string_view line) {
    if (failed_errno_ != 0) {
        return std::unexpected(vek_error::OsError(failed_errno_));
    }
    // When the line does not fit in the room left, pending lines go first so that order is kept; a
    // line larger than the whole buffer then bypasses it.
    if (line.size() > CAPACITY - used_) {
        if (auto flushed = flush(); !flushed) {
            return flushed;
        }
        if (line.size() > CAPACITY) {
            return write_all(line);
        }
    }
    std::memcpy(buffer_.data() + used_, line.data(), line.size());
    used_ += line.size();
    if (line_by_line_) {
        return flush();
    }
    return {};
}

std::expected<void, vek_error::OsError> OutputStream::flush() {
    if (failed_errno_ != 0) {
        return std::unexpected(vek_error::OsError(failed_errno_));
    }
    const std::string_view pending(buffer_.data(), used_);
    // Emptied before writing, so a failed write drops the pending bytes instead of sending them
    // again later.
    used_ = 0;
    return write_all(pending);
}

std::expected<void, vek_error::OsError> OutputStream::flush_before(
    std::chrono::steady_clock::time_point deadline) {
    if (failed_errno_ != 0) {
        return std::unexpected(vek_error::OsError(failed_errno_));
    }
    const std::string_view pending(buffer_.data(), used_);
    used_ = 0;
    return write_polled(pending, deadline);
}

std::expected<void, vek_error::OsError> OutputStream::write_before(
    std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
    if (auto flushed = flush_before(deadline); !flushed) {
        return flushed;
    }
    return write_polled(bytes, deadline);
}

std::expected<void, vek_error::OsError> OutputStream::write_polled(
    std::string_view pending, std::chrono::steady_clock::time_point deadline) {
    while (!pending.empty()) {
        // Rounded up, so 0.3 ms left polls for 1 ms rather than giving up at 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd writable{fd_, POLLOUT, 0};
        const int ready =
            left.count() > 0 ? ::poll(&writable, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A timeout sticks like any failure, so later writes to this stream fail too.
        if (ready == 0) {
            failed_errno_ = ETIMEDOUT;
            return std::unexpected(vek_error::OsError(failed_errno_));
        }
        // At most PIPE_BUF bytes: a pipe that polls writable has room for them.
        const std::string_view piece = pending.substr(0, PIPE_BUF);
        // The stop request is ignored because the poll already bounds how long this can wait.
        if (auto written = write_all(piece, StopRequest::Ignored); !written) {
            return written;
        }
        pending.remove_prefix(piece.size());
    }
    return {};
}

std::expected<void, vek_error::OsError> OutputStream::write_all(std::string_view bytes,
                                                                StopRequest stop) {
    auto written = vek_command::write_all(fd_, bytes, stop);
    if (!written) {
        // Recorded here, and this is the only place it is set apart from a timeout, so every later
        // call reports the same error.
        failed_errno_ = written.error().code();
    }
    return written;
}

}  // namespace vek_command
