#include <cerrno>
#include <ctime>

#include "vek_triage/walk.hpp"

namespace vek_triage {

std::optional<vek_command::Interrupted> wait_until(std::chrono::steady_clock::time_point deadline) {
    // The steady clock is CLOCK_MONOTONIC, whose time the absolute sleep takes.
    const auto since_epoch = deadline.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    const timespec until{
        static_cast<std::time_t>(seconds.count()),
        static_cast<long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count()),
    };
    while (true) {
        if (auto stop = vek_command::checkpoint()) {
            return stop;
        }
        // A signal's handler ends the sleep with EINTR; the loop then asks whether it was one
        // that stops the run.
        const int slept = ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
        if (slept != EINTR) {
            return std::nullopt;
        }
    }
}

}  // namespace vek_triage
