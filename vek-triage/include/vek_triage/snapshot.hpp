#pragma once

// Reading back what `vek-triage --json` wrote: the run's record and, card by card, what was read
// of it (or why it could not be), so that every output renders from a file exactly as it did from
// the cards. A snapshot is input from outside: anything but a whole, well-formed snapshot of this
// format is refused with the file and the line, and nothing of it is used.

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "vek_triage/card_reading.hpp"
#include "vek_triage/provenance.hpp"
#include "vek_triage/snapshot_error.hpp"

namespace vek_triage {

// The largest snapshot read. 64 cards whose every tile has 100 samples and six workers fit in
// well under this; anything larger is not a snapshot vek-triage wrote, and is refused before it
// is read further.
inline constexpr std::size_t SNAPSHOT_SIZE_LIMIT = std::size_t{1} << 30;
// The most cards a snapshot holds: far more than a host has slots for.
inline constexpr std::size_t SNAPSHOT_CARD_LIMIT = 1024;
// The longest line: a tile with 100 samples and six workers is under 4 KiB, a class of every
// tile of the card under 10 KiB.
inline constexpr std::size_t SNAPSHOT_LINE_LIMIT = 64 * 1024;

struct SnapshotCard {
    std::string device;
    std::expected<CardReading, RecordedFailure> reading;
    // When the card was released, and how long it was held, as the run measured them.
    std::chrono::system_clock::time_point read_at{};
    std::chrono::nanoseconds walk_time{};
};

struct Snapshot {
    RunRecord run;
    std::vector<SnapshotCard> cards;  // in the order the run read them
};

// Reads the snapshot in the file at `path`, a line at a time, so that memory holds what was read
// of the cards and never the file. A read that a signal interrupts ends the reading when
// `stop_requested` says the run is to stop (a pipe whose writer stalls cannot hold the run).
[[nodiscard]] std::expected<Snapshot, SnapshotError> read_snapshot(
    const std::string& path, bool (*stop_requested)() = nullptr);

// Reads a snapshot from its text; `path` names it in errors.
[[nodiscard]] std::expected<Snapshot, SnapshotError> parse_snapshot(std::string_view path,
                                                                    std::string_view text);

}  // namespace vek_triage
