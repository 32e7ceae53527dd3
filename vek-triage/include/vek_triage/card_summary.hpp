#pragma once

#include <array>
#include <cstddef>
#include <numeric>
#include <string_view>
#include <vector>

#include "vek_triage/card_reading.hpp"

namespace vek_triage {

// The counts every output starts from.
struct CardSummary {
    std::size_t tiles = 0;
    std::size_t flagged = 0;
    std::size_t unreadable = 0;
    // Supervisors by state, of the tiles whose status was read.
    std::size_t running = 0;
    std::size_t stopped = 0;
    std::size_t inactive = 0;
    // Tiles by receive error code; entry 0 (None) stays 0.
    std::array<std::size_t, 8> receive_errors{};
    std::size_t exchange_state = 0;
    // With --progress: supervisors whose samples were all taken, and those that never moved.
    std::size_t sampled = 0;
    std::size_t not_progressing = 0;
    // With --progress: running supervisors left without every sample (a read of their tile
    // failed), as indexes into CardReading::tiles.
    std::vector<std::size_t> not_sampled;
    // With --workers: workers by exception code (entry 0, None, stays 0), and the tiles with one.
    std::array<std::size_t, 16> worker_exceptions{};
    std::size_t worker_exception_tiles = 0;

    [[nodiscard]] std::size_t receive_error_tiles() const noexcept {
        return std::accumulate(receive_errors.begin(), receive_errors.end(), std::size_t{0});
    }
    [[nodiscard]] std::size_t worker_exception_count() const noexcept {
        return std::accumulate(worker_exceptions.begin(), worker_exceptions.end(), std::size_t{0});
    }
};

[[nodiscard]] CardSummary summarize(const CardReading& card);

// The names of the entries of CardSummary's tables by code.
[[nodiscard]] std::string_view receive_error_name(std::size_t code) noexcept;
[[nodiscard]] std::string_view exception_name(std::size_t code) noexcept;

}  // namespace vek_triage
