/*
 * Buffers report text in a fixed array and writes it to a file descriptor. On a terminal it
 * flushes after every line; otherwise it flushes only when a line would not fit. Once a write
 * fails, its errno is kept, and every later call returns that error without writing.
 */
#include "exchange_live_state/output_stream.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vek_session/signals.hpp"

namespace exchange_live_state {

OutputStream::OutputStream(int fd) : fd_(fd), line_by_line_(::isatty(fd) == 1) {}

std::expected<void, vek_driver::OsError> OutputStream::write_line(std::string_view line) {
    if (failed_errno_ != 0) {
        return std::unexpected(vek_driver::OsError(failed_errno_));
    }
    // When the line does not fit, the buffered bytes go out first; a line longer than the whole
    // buffer is then written directly.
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

std::expected<void, vek_driver::OsError> OutputStream::flush() {
    if (failed_errno_ != 0) {
        return std::unexpected(vek_driver::OsError(failed_errno_));
    }
    const std::string_view pending(buffer_.data(), used_);
    // The count is reset before the write, so a failed write does not leave the same bytes queued;
    // the view still reads buffer_.
    used_ = 0;
    return write_all(pending);
}

std::expected<void, vek_driver::OsError> OutputStream::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            // EINTR is retried only while no signal is pending, so an interrupt stops the output
            // instead of being swallowed.
            if (errno == EINTR && vek_session::pending_signal() == 0) {
                continue;
            }
            failed_errno_ = errno;
            return std::unexpected(vek_driver::OsError(failed_errno_));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace exchange_live_state
