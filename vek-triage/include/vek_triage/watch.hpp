#pragma once

// --watch: the walk again and again, an interval apart, until a signal ends it. Between passes
// the cards are not held (each pass opens its own sessions, so another run can take a card and
// each pass repairs a bracket a killed run left) and nothing runs: the wait is one sleep on the
// monotonic clock, which a stop request cuts short. Across passes it keeps what changed since the
// previous pass and since when each condition's tiles and each flagged supervisor stayed as they
// are.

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
#include "vek_triage/card_result.hpp"
#include "vek_triage/conditions.hpp"
#include "vek_triage/run_error.hpp"
#include "vek_session/signals.hpp"

namespace vek_triage {

// What one card's history keeps of a pass: when it was, and its number.
struct PassMark {
    std::size_t pass = 0;
    vek_driver::MonotonicTime time{};
};

// One card across the passes of a watch: what changed from one pass to the next, and since when
// each condition's tiles (the same tiles) and each flagged supervisor (stopped, or not
// progressing: the same state and program counter) have stayed the same.
class WatchHistory {
  public:
    // Takes pass `pass`'s reading of the card, made at `time`.
    void update(const CardReading& card, std::size_t pass, vek_driver::MonotonicTime time);

    // What changed between the previous pass and the last one taken, by condition:
    // "changed since the previous pass: nothing", or a line per condition that tiles gained
    // ("  + not progressing: 2 tiles, logical 100, 480") or lost ("  - receive error: ...").
    [[nodiscard]] std::string changes() const;

    // A line per condition with tiles and per flagged supervisor, as of pass `pass` at `time`:
    // "  not progressing: 12 tiles, unchanged for 8 s (5 passes)",
    // "  logical 480, physical 660 (row 10, column 20): not progressing at pc=0x0002c4a0, stuck
    // for 8 s (5 passes)".
    [[nodiscard]] std::string render(const CardReading& card, std::size_t pass,
                                     vek_driver::MonotonicTime time) const;

  private:
    struct Supervisor {
        std::uint32_t state = 0;
        std::optional<std::uint32_t> pc;
        PassMark since;
    };
    using TilesByCondition = std::array<std::vector<std::uint16_t>, CONDITION_COUNT>;

    std::size_t passes_ = 0;
    TilesByCondition previous_tiles_{};
    TilesByCondition tiles_{};
    std::array<PassMark, CONDITION_COUNT> since_{};
    std::map<std::uint16_t, Supervisor> supervisors_;
};

// "8 s", "2 min 5 s", "1 h 3 min"
[[nodiscard]] std::string span_in_words(std::chrono::nanoseconds span);

// Reads a pass with `read_pass` (giving the cards' results or the run's failure) and shows it
// with `show_pass(cards, number, start)` (giving nothing, or the run's failure), then waits on
// `clock` until `every` after the pass's start, and again. Ends with the failure, or with the
// signal that cut a pass or the wait short; a pass that a signal cut short is shown first. The
// clock is read once a pass, and slept on once between two passes.
template <vek_driver::MonotonicClock Clock, class ReadPass, class ShowPass>
[[nodiscard]] RunError watch_cards(Clock& clock, std::chrono::milliseconds every,
                                   ReadPass read_pass, ShowPass show_pass) {
    for (std::size_t number = 1;; ++number) {
        const vek_driver::MonotonicTime start = clock.now();
        std::expected<CardResults, RunError> cards = read_pass();
        if (!cards) {
            return std::move(cards.error());
        }
        if (std::optional<RunError> failed = show_pass(*cards, number, start)) {
            return std::move(*failed);
        }
        if (const int signal = interruption_of(*cards); signal != 0) {
            return RunError(vek_session::Interrupted(signal));
        }
        if (auto stop = vek_session::wait_until(clock, start + every)) {
            return RunError(*stop);
        }
    }
}

}  // namespace vek_triage
