#pragma once

// How many register accesses one run of the tool can make, worked out from the scenario's faults
// and the tool's arguments, independently of the tool's code: the upper bound sizes the card's
// log so that the judge sees every access, the lower bound places a kill inside a run that no
// fault ends early. Both hold whatever an earlier run on the card did.

#include <cstdint>

#include "random_card.hpp"
#include "vek_sim/scenario.hpp"

namespace exchange_live_state::fault_runs {

// A wait that never ends (a context that never stops, an instruction that never completes) is
// cut off by time, not by a count: 100 ms of polls at no less than 100 ns per trapped access
// (measured: about 1 µs).
inline constexpr std::uint64_t TIMED_WAIT_ACCESS_BOUND = 1'000'000;

struct AccessBounds {
    std::uint64_t lower = 0;  // holds for a run that no fault ends early
    std::uint64_t upper = 0;  // holds for every run
};

AccessBounds access_bounds(const vek_sim::Scenario& scenario, const ToolRequest& request);

// Closing a bracket that a killed run left open: two reads, M register 0 read with one
// instruction to check it and put back with another, the run break and the resume.
std::uint64_t recovery_access_bound(const vek_sim::Scenario& scenario);

}  // namespace exchange_live_state::fault_runs
