#pragma once

// One card of a run: what its walk read, or why it could not be read, and when. A run reads a
// list of cards; one card's failure does not stop the others.

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "vek_triage/card_reading.hpp"
#include "vek_triage/run_error.hpp"
#include "vek_triage/snapshot_error.hpp"

namespace vek_triage {

struct CardResult {
    std::string device;
    std::expected<CardReading, RunError> reading;
    // When the card was released (wall clock), and how long it was held: from the open to the
    // release, the lock's wait and with --progress the sampling of every card included.
    std::chrono::system_clock::time_point read_at{};
    std::chrono::nanoseconds walk_time{};
};

[[nodiscard]] CardFailureKind failure_kind(const RunError& failure) noexcept;
// Why a card was not read, as the metrics and the snapshot name it: "busy", "missing",
// "interrupted" (a signal stopped the run before the card was read) or "failed".
[[nodiscard]] std::string_view failure_reason(const RunError& failure) noexcept;

// Everything a run read, card by card, in the order given.
using CardResults = std::vector<CardResult>;

// The signal that cut the reading of the cards short (a card read in part, or one not reached),
// or 0.
[[nodiscard]] int interruption_of(const CardResults& cards) noexcept;

}  // namespace vek_triage
