#pragma once

#include <optional>

#include "vek_command/checkpoint.hpp"
#include "vek_command/command_errors.hpp"
#include "vek_driver/monotonic_clock.hpp"

namespace vek_triage {

// Waits until `deadline` on `clock`. A signal that asks the run to stop ends the wait early and
// is given back.
template <vek_driver::MonotonicClock Clock>
[[nodiscard]] std::optional<vek_command::Interrupted> wait_until(
    Clock& clock, vek_driver::MonotonicTime deadline) {
    while (true) {
        if (auto stop = vek_command::checkpoint()) {
            return stop;
        }
        // A signal's handler cuts the sleep short; the loop then asks whether it was one that
        // stops the run.
        if (clock.sleep_until(deadline)) {
            return std::nullopt;
        }
    }
}

}  // namespace vek_triage
