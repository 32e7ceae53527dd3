// The bounds of a run's register accesses against the real tool's runs: the upper bound sizes
// the card's log, so a bound below what a run makes would hide accesses from the judge; the lower
// bound places kills, so one above it would let a kill come after the run's end.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access_bounds.hpp"
#include "tool_run.hpp"

namespace exchange_live_state::fault_runs {
namespace {

struct BoundCase {
    const char* name;
    std::string scenario;
    ToolRequest request;
    bool ends_early = false;  // a fault ends the run: only the upper bound holds
};

std::vector<std::string> arguments_of(const ToolRequest& request) {
    std::vector<std::string> arguments;
    if (request.workers) {
        arguments.emplace_back("--workers");
    }
    if (request.program_counter) {
        arguments.emplace_back("--program-counter");
    }
    for (const std::uint16_t logical : request.tiles) {
        arguments.push_back(fmt::format("--tile={}", logical));
    }
    return arguments;
}

// Slow stops and busy instructions on every tile the run visits (physical 0, 2, 64, 66, 130).
const std::string SLOW_CARD =
    "default supervisor state 1\ndefault worker state 1\ndefault stop-delay 39\n"
    "tile 0 busy 29\ntile 2 busy 29\ntile 64 busy 29\ntile 66 busy 29\ntile 130 busy 29\n";

const BoundCase CASES[] = {
    {"workers with slow stops and busy instructions", SLOW_CARD, {true, false, {0, 1, 2, 3, 5}}},
    {"every supervisor with slow stops", SLOW_CARD, {false, true, {}}},
    {"listed supervisors with slow stops", SLOW_CARD, {false, true, {5, 0, 3, 3}}},
    {"stopped supervisors and inactive workers",
     "default supervisor state 2\ndefault worker state 0\ndefault stop-delay 7\n",
     {true, false, {0, 1, 2}}},
    {"stops armed at load that show late",
     "default supervisor state 1\ndefault worker state 1\ndefault stop-delay 20\n"
     "tile 0 run-break 0x7f\ntile 64 run-break 0x15\n",
     {true, false, {0, 2}}},
    {"supervisors stopped at load that show late",
     "default supervisor state 1\ndefault stop-delay 20\ntile 0 run-break 0x1\n",
     {false, true, {0, 1}}},
    {"a context that never stops",
     "default supervisor state 1\ntile 2 context 0 never-stops\n",
     {false, true, {0, 1}},
     true},
    {"instructions that never complete",
     "default worker state 1\ntile 64 busy forever\n",
     {true, false, {0, 2}},
     true},
};

TEST(AccessBounds, HoldForTheToolsRuns) {
    for (const BoundCase& bound_case : CASES) {
        SCOPED_TRACE(bound_case.name);
        const auto run =
            end_to_end::run_tool(bound_case.scenario, arguments_of(bound_case.request));
        ASSERT_TRUE(run.card.has_value());
        EXPECT_EQ(run.status, bound_case.ends_early ? 1 : 0) << run.err;
        const std::uint64_t made = run.card->log_counts().accesses;
        const auto scenario = vek_sim::parse_scenario(bound_case.scenario);
        ASSERT_TRUE(scenario.has_value());
        const AccessBounds bounds = access_bounds(*scenario, bound_case.request);
        EXPECT_LE(made, bounds.upper);
        if (!bound_case.ends_early) {
            EXPECT_GE(made, bounds.lower);
            EXPECT_GT(bounds.lower, 0U);
        }
    }
}

}  // namespace
}  // namespace exchange_live_state::fault_runs
