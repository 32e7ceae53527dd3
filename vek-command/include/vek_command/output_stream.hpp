#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <expected>
#include <string_view>

#include "vek_command/standard_streams.hpp"
#include "vek_error/os_error.hpp"

namespace vek_command {

// Report lines on their way to a descriptor: gathered in a fixed buffer and written in blocks,
// or line by line when the descriptor is a terminal. The first failed write is kept, and every
// later call reports it again without writing. A write that a signal interrupts is made again,
// unless the signal asked the run to stop: then it fails with EINTR, so that a run blocked on a
// full pipe ends promptly.
class OutputStream {
  public:
    explicit OutputStream(int fd);

    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    // Appends one whole line, which must end with a newline.
    [[nodiscard]] std::expected<void, vek_error::OsError> write_line(std::string_view line);
    // Writes out everything gathered so far.
    [[nodiscard]] std::expected<void, vek_error::OsError> flush();
    // As flush, but gives up (with ETIMEDOUT) when the descriptor takes no more by `deadline`:
    // for a run that was asked to stop, whose reader may have stopped reading. Writes go out in
    // pieces that a pipe that polls writable takes without blocking.
    [[nodiscard]] std::expected<void, vek_error::OsError> flush_before(
        std::chrono::steady_clock::time_point deadline);
    // Writes out everything gathered so far and then `bytes`, as flush_before does: for the
    // output of a run that was asked to stop, however long, which goes out only as far as the
    // descriptor takes it by `deadline`.
    [[nodiscard]] std::expected<void, vek_error::OsError> write_before(
        std::string_view bytes, std::chrono::steady_clock::time_point deadline);

  private:
    // Heeded, but Ignored by flush_before, whose pieces never block. The first failure is kept.
    [[nodiscard]] std::expected<void, vek_error::OsError> write_all(
        std::string_view bytes, StopRequest stop = StopRequest::Heeded);
    // Writes `bytes` in pieces that never block, each once the descriptor polls writable, until
    // `deadline`.
    [[nodiscard]] std::expected<void, vek_error::OsError> write_polled(
        std::string_view bytes, std::chrono::steady_clock::time_point deadline);

    static constexpr std::size_t CAPACITY = 64 * 1024;

    int fd_;
    bool line_by_line_;
    int failed_errno_ = 0;
    std::size_t used_ = 0;
    std::array<char, CAPACITY> buffer_;
};

}  // namespace vek_command
