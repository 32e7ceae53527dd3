#pragma once

// The simulator's own clock helpers: it uses nothing of the driver, whose to_timespec is the
// programs' one conversion.

#include <time.h>

#include <cstdint>

namespace vek_sim {

inline constexpr std::uint64_t NANOSECONDS_PER_SECOND = 1'000'000'000U;

// CLOCK_MONOTONIC in nanoseconds; async-signal-safe.
inline std::uint64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * NANOSECONDS_PER_SECOND +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

// A time in monotonic_ns's nanoseconds as the kernel's calls take it.
constexpr timespec to_timespec(std::uint64_t nanoseconds) {
    return timespec{static_cast<time_t>(nanoseconds / NANOSECONDS_PER_SECOND),
                    static_cast<long>(nanoseconds % NANOSECONDS_PER_SECOND)};
}

}  // namespace vek_sim
