#pragma once

// A monotonic clock that only the test moves, for deadlines and paces checked without sleeping.
// Each reading can move it on by a set step (a busy poll that takes time); a sleep moves it to
// the sleep's end at once. It counts its readings and keeps every sleep's end.

#include <chrono>
#include <vector>

#include "vek_driver/monotonic_clock.hpp"

namespace vek_driver::testing {

class ManualClock {
  public:
    explicit ManualClock(std::chrono::nanoseconds step_per_reading = {})
        : step_(step_per_reading) {}

    [[nodiscard]] MonotonicTime now() {
        ++readings_;
        const MonotonicTime reading = now_;
        now_ += step_;
        return reading;
    }

    bool sleep_until(MonotonicTime deadline) {
        sleeps_.push_back(deadline);
        if (deadline > now_) {
            now_ = deadline;
        }
        return true;
    }

    void advance(std::chrono::nanoseconds span) { now_ += span; }

    // The time the next reading gives.
    [[nodiscard]] MonotonicTime time() const { return now_; }
    [[nodiscard]] unsigned readings() const { return readings_; }
    [[nodiscard]] const std::vector<MonotonicTime>& sleeps() const { return sleeps_; }

  private:
    // Not zero, so that a time of zero in a test stands out as one never set.
    MonotonicTime now_ = MonotonicTime(std::chrono::hours(1));
    std::chrono::nanoseconds step_;
    unsigned readings_ = 0;
    std::vector<MonotonicTime> sleeps_;
};

static_assert(MonotonicClock<ManualClock>);

}  // namespace vek_driver::testing
