#pragma once

// The driver's bounded busy wait: how long an instruction or a stop request may keep the tile
// busy before the query gives up with a device timeout.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "vek_driver/driver_error.hpp"
#include "vek_driver/monotonic_clock.hpp"

namespace vek_driver {

inline constexpr std::chrono::milliseconds BUSY_WAIT_BOUND{100};

// Polls `probe` without pause until it reports the wait over (true) or fails. The wait fails
// with a timeout only when a probe that was made at or after the deadline still reports busy:
// the clock is read before each probe (the deadline's own reading serves for the first), so a
// thread preempted between a probe and the clock cannot time out on a stale busy reading.
// Each round is one probe and one clock reading.
template <MonotonicClock Clock, class Probe>
[[nodiscard]] std::expected<void, DriverError> busy_wait(Clock& clock, std::string_view what,
                                                         Probe&& probe) {
    MonotonicTime before_probe = clock.now();
    const MonotonicTime deadline = before_probe + BUSY_WAIT_BOUND;
    for (;;) {
        std::expected<bool, DriverError> done = probe();
        if (!done) {
            return std::unexpected(std::move(done.error()));
        }
        if (*done) {
            return {};
        }
        if (before_probe >= deadline) {
            return std::unexpected(DriverError::timeout(std::string(what)));
        }
        before_probe = clock.now();
    }
}

// The same on the system's monotonic clock.
template <class Probe>
[[nodiscard]] std::expected<void, DriverError> busy_wait(std::string_view what, Probe&& probe) {
    SteadyClock clock;
    return busy_wait(clock, what, std::forward<Probe>(probe));
}

}  // namespace vek_driver
