#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace exchange_live_state::fault_runs {

// What the tool was asked for, as the generator chose it.
struct ToolRequest {
    bool workers = false;
    bool program_counter = false;
    std::vector<std::uint16_t> tiles;  // as listed: any order, duplicates, beyond the card
};

// One start of the tool: its arguments and what they ask for.
struct ToolInvocation {
    std::vector<std::string> arguments;
    ToolRequest request;
};

enum class RunKind {
    Single,           // one run, perhaps sent a signal that asks it to stop
    KilledThenRerun,  // one run killed with SIGKILL at an access, then a run on the card as left
    Concurrent,       // two runs on the card at once
    StalledReader,    // one run whose reader takes part of the output, stalls, and signals it
};

// One generated run: a card with random state and faults as scenario text, and the tool's
// arguments. What the card holds is read back from its state file after the run.
struct GeneratedRun {
    RunKind kind = RunKind::Single;
    std::string scenario;
    ToolInvocation first;                  // the run, the killed run, or one of the two at once
    std::optional<ToolInvocation> second;  // the rerun, or the other of the two at once
    struct Interrupt {
        int signal;
        std::string name;         // "SIGINT", as the tool's report names it
        std::uint64_t at_access;  // the card raises it right after this register access
    };
    std::optional<Interrupt> interrupt;
    // Single: the interrupt goes in the last few accesses of the run (placed with the bounds).
    bool interrupt_near_the_end = false;
    // StalledReader: the reader takes one read of at most `bytes` of the output, stalls, sends
    // `interrupt` (at no access: at_access is 0) `pause_ms` later, and waits for the run's end.
    struct Reader {
        std::uint32_t bytes;
        std::uint32_t pause_ms;
    };
    std::optional<Reader> stalled_reader;
    // KilledThenRerun: between the kill and the rerun another card is loaded into the same
    // state file, whose context is as the killed run's record says it left its own.
    bool reload_before_rerun = false;
    // Concurrent: how long after the first the second starts.
    std::uint32_t second_start_delay_ms = 0;
    // The most register accesses all the runs together can make: the card's log keeps them all,
    // so a run that makes more is the generator's failure, not the tool's.
    std::uint64_t access_bound = 0;
};

// The same seed gives the same run. A run that the generator cannot make judgeable (its accesses
// would not fit any log, a kill it cannot place) is an error naming why.
// The signals a run may be sent, with the names the tool's report gives them: those whose default
// action ends the process without a core dump.
const std::vector<std::pair<int, std::string>>& interrupt_signals();

std::expected<GeneratedRun, std::string> generate_run(std::uint64_t seed);

}  // namespace exchange_live_state::fault_runs
