#pragma once

// --watch: the walk again and again, an interval apart, until a signal ends it. Between passes
// the card is not held (each pass opens its own session, so another run can take the card and
// each pass repairs a bracket a killed run left) and nothing runs: the wait is one sleep on the
// monotonic clock, which a stop request cuts short. Across passes it keeps since when each class
// of flagged tiles and each flagged supervisor has stayed as it is.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vek_driver/monotonic_clock.hpp"
#include "vek_triage/card_reading.hpp"
#include "vek_triage/conditions.hpp"
#include "vek_triage/provenance.hpp"
#include "vek_triage/run_error.hpp"
#include "vek_triage/wait_until.hpp"

namespace vek_triage {

// One pass's reading and the run record it is written under.
struct WatchPass {
    RunRecord run;
    CardReading card;
};

// Since when each class of flagged tiles (the tiles with one condition) and each flagged
// supervisor (stopped, or not progressing) has stayed the same: the same tiles, the same state
// and program counter.
class WatchHistory {
  public:
    struct Since {
        std::size_t pass = 0;
        vek_driver::MonotonicTime time{};
    };

    // Takes pass `pass`'s reading, made at `time`.
    void update(const CardReading& card, std::size_t pass, vek_driver::MonotonicTime time);

    // One line per class with tiles and per flagged supervisor, at pass `pass` and `time`:
    // "not progressing: 12 tiles, unchanged for 8 s (5 passes)",
    // "logical 480, physical 660 (row 10, column 20): not progressing at pc=0x0002c4a0, stuck for
    // 8 s (5 passes)".
    [[nodiscard]] std::string render(const CardReading& card, std::size_t pass,
                                     vek_driver::MonotonicTime time) const;

    [[nodiscard]] const std::array<Since, CONDITION_COUNT>& classes() const noexcept {
        return class_since_;
    }

  private:
    struct Supervisor {
        std::uint32_t state = 0;
        std::optional<std::uint32_t> pc;
        Since since;
    };

    std::array<std::vector<std::uint16_t>, CONDITION_COUNT> class_tiles_{};
    std::array<Since, CONDITION_COUNT> class_since_{};
    std::map<std::uint16_t, Supervisor> supervisors_;
};

// "8 s", "2 min 5 s", "1 h 3 min"
[[nodiscard]] std::string span_in_words(std::chrono::nanoseconds span);

// Reads a pass with `read_pass` (giving a WatchPass or the run's failure) and shows it with
// `show_pass(pass, number, start)` (giving whether to go on, or the failure), then waits until an
// interval after the pass's start, on `clock`, and again. Ends with the failure, or with the
// signal that interrupted a pass or the wait; a pass that a signal cut short is shown first.
template <vek_driver::MonotonicClock Clock, class ReadPass, class ShowPass>
[[nodiscard]] std::optional<RunError> watch_card(Clock& clock, std::chrono::milliseconds every,
                                                 ReadPass read_pass, ShowPass show_pass) {
    for (std::size_t number = 1;; ++number) {
        const vek_driver::MonotonicTime start = clock.now();
        std::expected<WatchPass, RunError> pass = read_pass();
        if (!pass) {
            return std::move(pass.error());
        }
        std::expected<bool, RunError> go_on = show_pass(*pass, number, start);
        if (!go_on) {
            return std::move(go_on.error());
        }
        if (pass->card.interrupted_by != 0) {
            return RunError(vek_command::Interrupted(pass->card.interrupted_by));
        }
        if (!*go_on) {
            return std::nullopt;
        }
        if (auto stop = wait_until(clock, start + every)) {
            return RunError(*stop);
        }
    }
}

}  // namespace vek_triage
