#pragma once

// The monotonic clock and the wait on it, as a seam. Every deadline and every pace of the
// project is kept on a clock that is a template parameter: SteadyClock in the programs, whose
// calls inline to clock_gettime and clock_nanosleep (no virtual call, nothing on the hot path but
// the clock reading itself), and a clock the test moves in the tests, so that a deadline or a
// pace is checked without sleeping and without depending on how busy the machine is.

#include <cerrno>
#include <chrono>
#include <concepts>
#include <ctime>

namespace vek_driver {

// A time on the monotonic clock (CLOCK_MONOTONIC).
using MonotonicTime = std::chrono::steady_clock::time_point;

// Exactly what the loops of the project ask of a clock.
template <class Clock>
concept MonotonicClock = requires(Clock& clock, MonotonicTime deadline) {
    { clock.now() } -> std::same_as<MonotonicTime>;
    // Sleeps until `deadline`; false when a signal's handler cut the sleep short, so that the
    // caller can look at the signal before sleeping on.
    { clock.sleep_until(deadline) } -> std::same_as<bool>;
};

// A span, or a time since the monotonic clock's epoch, as the kernel's calls take it.
[[nodiscard]] constexpr timespec to_timespec(std::chrono::nanoseconds span) noexcept {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(span);
    return timespec{static_cast<std::time_t>(seconds.count()),
                    static_cast<long>((span - seconds).count())};
}

// The system's monotonic clock.
struct SteadyClock {
    [[nodiscard]] static MonotonicTime now() noexcept { return std::chrono::steady_clock::now(); }

    // An absolute sleep, so that a sleep cut short and taken up again ends at the same time.
    // std::chrono::steady_clock is CLOCK_MONOTONIC, whose time the absolute sleep takes.
    static bool sleep_until(MonotonicTime deadline) noexcept {
        const timespec until = to_timespec(deadline.time_since_epoch());
        return ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != EINTR;
    }
};

static_assert(MonotonicClock<SteadyClock>);
static_assert(std::same_as<std::chrono::steady_clock::duration, std::chrono::nanoseconds>,
              "a steady-clock time converts to a timespec without rounding");

}  // namespace vek_driver
