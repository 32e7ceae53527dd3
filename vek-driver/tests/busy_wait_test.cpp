// The bounded busy wait on a clock the test moves: where its deadline falls, and that each round
// costs exactly one probe and one clock reading.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "vek_driver/busy_wait.hpp"
#include "vek_driver/testing/manual_clock.hpp"

namespace vek_driver {
namespace {

using std::chrono::milliseconds;

enum class Probe { busy, done, fails };

struct BusyWaitCase {
    const char* name;
    milliseconds per_reading;  // how far the clock moves on between two of its readings
    std::vector<Probe> probes;  // then busy for ever
    const char* error;          // null on success
    unsigned probes_made;
};

TEST(BusyWait, TimesOutOnlyOnABusyProbeMadeAtOrPastTheDeadline) {
    const BusyWaitCase cases[] = {
        {"done at once", milliseconds(30), {Probe::done}, nullptr, 1},
        // Probes made at 0, 30, 60 and 90 ms are within the bound; the one at 120 ms is not.
        {"busy for ever", milliseconds(30), {}, "device timeout: TDI instruction", 5},
        // The probe made exactly at the deadline is the last.
        {"busy at the deadline", milliseconds(100), {}, "device timeout: TDI instruction", 2},
        // A thread held up past the deadline between two probes: the late answer wins.
        {"done late", milliseconds(150), {Probe::busy, Probe::done}, nullptr, 2},
        {"fails late", milliseconds(150), {Probe::busy, Probe::fails},
         "invalid device data: probe failed", 2},
        {"done just in time", milliseconds(25), {Probe::busy, Probe::busy, Probe::busy, Probe::busy,
                                                 Probe::done}, nullptr, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ManualClock clock(c.per_reading);
        unsigned made = 0;
        const auto waited = busy_wait(clock, "TDI instruction", [&]() -> std::expected<bool, DriverError> {
            const Probe probe = made < c.probes.size() ? c.probes[made] : Probe::busy;
            ++made;
            if (probe == Probe::fails) {
                return std::unexpected(DriverError::invalid("probe failed"));
            }
            return probe == Probe::done;
        });
        if (c.error == nullptr) {
            EXPECT_TRUE(waited) << waited.error().message();
        } else {
            ASSERT_FALSE(waited);
            EXPECT_EQ(waited.error().message(), c.error);
        }
        EXPECT_EQ(made, c.probes_made);
        EXPECT_EQ(clock.readings(), made);
        EXPECT_TRUE(clock.sleeps().empty());
    }
}

TEST(MonotonicClock, TimesConvertToTheKernelsTimespecExactly) {
    const struct {
        std::chrono::nanoseconds span;
        timespec expected;
    } cases[] = {
        {std::chrono::nanoseconds(0), {0, 0}},
        {std::chrono::nanoseconds(999'999'999), {0, 999'999'999}},
        {std::chrono::seconds(1), {1, 0}},
        {std::chrono::milliseconds(2'010), {2, 10'000'000}},
        {std::chrono::hours(24 * 365) + std::chrono::nanoseconds(1), {31'536'000, 1}},
    };
    for (const auto& c : cases) {
        const timespec converted = to_timespec(c.span);
        EXPECT_EQ(converted.tv_sec, c.expected.tv_sec) << c.span.count();
        EXPECT_EQ(converted.tv_nsec, c.expected.tv_nsec) << c.span.count();
    }
}

}  // namespace
}  // namespace vek_driver
