#include "random_card.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <random>

#include "access_bounds.hpp"
#include "card_expectations.hpp"
#include "vek_sim/tile_numbers.hpp"

namespace exchange_live_state::fault_runs {

namespace {

constexpr std::uint32_t CONTEXTS_PER_TILE = 7;

// Bounds that keep a wait short: stop delays and busy counts are TDI_STATUS and
// TDI_INSTRUCTION_STATUS reads, a microsecond each, far below the 100 ms bound.
constexpr std::uint32_t MAX_STOP_DELAY = 40;
constexpr std::uint32_t MAX_BUSY_READS = 30;

// The largest log the scenario language takes.
constexpr std::uint64_t LOG_CAPACITY_LIMIT = std::uint64_t{1} << 24;

// Shares of the run kinds, and of the concurrent runs whose first run holds the card past the
// 2 s that the second one waits for it (each such run costs those seconds).
constexpr double KILLED_THEN_RERUN_SHARE = 0.15;
constexpr double CONCURRENT_SHARE = 0.15;
constexpr double STALLED_READER_SHARE = 0.05;
constexpr double RELOADED_BEFORE_RERUN_SHARE = 0.3;
constexpr double HELD_PAST_THE_WAIT_SHARE = 0.02;
constexpr std::uint32_t HOLDING_STALL_MS = 2500;

class Dice {
  public:
    explicit Dice(std::uint64_t seed) : engine_(seed) {}

    std::uint32_t below(std::uint32_t bound) {
        return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(engine_);
    }
    bool chance(double probability) { return std::bernoulli_distribution(probability)(engine_); }
    double fraction() { return std::uniform_real_distribution<double>(0.0, 1.0)(engine_); }
    std::uint32_t word() {
        // Small values and edge values are more telling than uniform noise.
        switch (below(4)) {
            case 0:
                return 0;
            case 1:
                return below(4096);
            case 2:
                return 0xFFFFFFFFU - below(16);
            default:
                return static_cast<std::uint32_t>(engine_());
        }
    }
    // Spread evenly over the orders of magnitude from 1 to `top`.
    std::uint64_t log_uniform(std::uint64_t top) {
        const double exponent = std::uniform_real_distribution<double>(
            0.0, std::log(static_cast<double>(top)))(engine_);
        return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::exp(exponent)));
    }
    template <class T>
    const T& pick(const std::vector<T>& from) {
        return from[below(static_cast<std::uint32_t>(from.size()))];
    }
    template <class T>
    void shuffle(std::vector<T>& items) {
        std::shuffle(items.begin(), items.end(), engine_);
    }

  private:
    std::mt19937_64 engine_;
};

// A context state, running most of the time as on a live card.
std::uint32_t state(Dice& dice) {
    return dice.chance(0.6) ? 1 : dice.below(4);
}

// Writes the scenario's lines.
class CardWriter {
  public:
    // Without run-ending faults the card has no fault that can end a run before its report is
    // complete: every context stops, every instruction completes in time, and every tile is live.
    CardWriter(Dice& dice, std::string& scenario, bool run_ending_faults)
        : dice_(dice), scenario_(scenario), run_ending_faults_(run_ending_faults) {}

    // The card-wide lines; gives the tile count.
    std::uint32_t defaults() {
        std::uint32_t tile_count = vek_sim::Q720_TILE_COUNT;
        if (run_ending_faults_ && dice_.chance(0.15)) {
            // A smaller card: the tiles from the count on are plain storage, which the tool
            // walks like any other tile.
            tile_count = dice_.chance(0.5) ? 1 + dice_.below(128)
                                           : 1 + dice_.below(vek_sim::Q720_TILE_COUNT);
            line(fmt::format("tiles {}", tile_count));
        }
        line(fmt::format("default supervisor state {}", state(dice_)));
        line(fmt::format("default worker state {}", state(dice_)));
        if (dice_.chance(0.1)) {
            line(fmt::format("default stop-delay {}", dice_.below(MAX_STOP_DELAY)));
        }
        if (dice_.chance(0.05)) {
            line("default break-state 3");
        }
        if (run_ending_faults_ && dice_.chance(0.03)) {
            line("default inactive does-not-stop");
        }
        return tile_count;
    }

    // Random state and faults for the tile with this logical number.
    void interesting_tile(std::uint16_t logical) {
        physical_ = static_cast<std::uint16_t>(vek_sim::q720_physical_tile(logical));
        for (std::uint32_t c = 0; c < CONTEXTS_PER_TILE; ++c) {
            context_settings(c);
        }
        if (dice_.chance(0.3)) {
            tile(fmt::format("run-break {:#x}", dice_.below(128)));
        }
        if (dice_.chance(0.3)) {
            tile(fmt::format("receive-error {}", dice_.below(8)));
        }
        if (dice_.chance(0.3)) {
            tile(fmt::format("exchange {} {}", dice_.word(), dice_.word()));
        }
        if (dice_.chance(0.2)) {
            // Bits outside the context states and the receive error, which a reader ignores.
            tile(fmt::format("status-bits {:#x}", dice_.word() & 0xC7FFC000U));
        }
        if (dice_.chance(0.1)) {
            // A stale TDI_DATA shows up in a line if the tool reads it before an instruction
            // is done.
            tile(fmt::format("data {:#x}", dice_.word()));
        }
        instruction_faults();
    }

    void line(const std::string& text) { scenario_ += text + "\n"; }

  private:
    void tile(const std::string& setting) { line(fmt::format("tile {} {}", physical_, setting)); }
    void context(std::uint32_t c, const std::string& setting) {
        tile(fmt::format("context {} {}", c, setting));
    }

    void context_settings(std::uint32_t c) {
        if (dice_.chance(0.5)) {
            context(c, fmt::format("state {}", state(dice_)));
        }
        for (std::uint32_t m = 0; m < 5; ++m) {  // the scratch register and the pointers
            if (dice_.chance(0.3)) {
                context(c, fmt::format("m {} {}", m, dice_.word()));
            }
        }
        if (dice_.chance(0.3)) {
            context(c, fmt::format("status-word {:#x}", dice_.word()));
        }
        if (dice_.chance(0.1)) {
            context(c, fmt::format("exception {}", dice_.below(16)));
        }
        if (dice_.chance(0.2)) {
            context(c, fmt::format("pc {:#x}", dice_.word()));
        }
        if (dice_.chance(0.2)) {
            context(c, fmt::format("special 0xa1 {}", dice_.word()));
        }
        if (dice_.chance(0.2)) {
            context(c, fmt::format("special 0xa3 {}", dice_.word()));
        }
        if (dice_.chance(0.15)) {
            context(c, fmt::format("stop-delay {}", dice_.below(MAX_STOP_DELAY)));
        }
        if (dice_.chance(0.05)) {
            context(c, fmt::format("break-state {}", 2 + dice_.below(2)));
        }
        if (run_ending_faults_ && dice_.chance(0.03)) {
            context(c, "never-stops");
        }
        if (run_ending_faults_ && dice_.chance(0.03)) {
            context(c, "inactive does-not-stop");
        }
    }

    void instruction_faults() {
        // A pause past the 100 ms bound is no timeout by itself, but a busy or not-yet-stopped
        // reading after it is.
        const bool stall = dice_.chance(0.1);
        const bool long_stall = dice_.chance(0.5) && run_ending_faults_;
        const std::uint32_t milliseconds = long_stall ? 120 : 1 + dice_.below(5);
        const bool status_stall = dice_.chance(0.5);
        const bool long_instruction_stall = stall && !status_stall && milliseconds >= 100;

        std::uint32_t busy_reads = 0;
        if (dice_.chance(long_instruction_stall ? 0.8 : 0.3)) {
            busy_reads = dice_.below(MAX_BUSY_READS);
            if (dice_.chance(0.3)) {
                // The busy bit wins over whatever else the status shows.
                tile(fmt::format("busy {} value {:#x}", busy_reads, dice_.word() | 0x8U));
            } else {
                tile(fmt::format("busy {}", busy_reads));
            }
        }
        if (dice_.chance(0.2)) {
            tile(fmt::format("completion-status {:#x}", dice_.word() & 0xFFFFFFF0U));
        }
        if (run_ending_faults_ && dice_.chance(0.15)) {
            // Often within the first special register read (save, copy in, copy out, restore),
            // else any instruction of a supervisor or worker visit.
            const std::uint32_t nth = dice_.chance(0.3) ? 1 + dice_.below(4) : 1 + dice_.below(45);
            tile(fmt::format("fail-instruction {} status {:#x}", nth,
                             (dice_.word() & 0xFFFFFFF0U) | (1 + dice_.below(7))));
        }
        if (run_ending_faults_ && dice_.chance(0.02)) {
            tile("busy forever");
        }
        if (stall) {
            std::uint32_t at_read = 1 + dice_.below(20);
            if (!status_stall && busy_reads > 0 && dice_.chance(0.6)) {
                // After an instruction's last busy reading (the next one shows it done: no
                // timeout), or the one before it (the next one is still busy: a timeout).
                const std::uint32_t instruction = dice_.below(4);
                const std::uint32_t last_busy = dice_.chance(0.5) ? busy_reads : busy_reads - 1;
                at_read = std::max(1U, instruction * (busy_reads + 1) + last_busy);
            }
            tile(fmt::format("stall {} {} {}", status_stall ? "status" : "instruction-status",
                             at_read, milliseconds));
        }
    }

    Dice& dice_;
    std::string& scenario_;
    bool run_ending_faults_;
    std::uint16_t physical_ = 0;
};

void choose_interrupt(Dice& dice, GeneratedRun& run) {
    if (!dice.chance(0.2)) {
        return;
    }
    const auto& signals = interrupt_signals();
    // The three a terminal or a service manager sends most of the time.
    const auto& [number, name] =
        signals[dice.chance(0.6) ? dice.below(3)
                                 : dice.below(static_cast<std::uint32_t>(signals.size()))];
    if (dice.chance(0.3)) {
        // In the run's last accesses, after its last query started: placed with the bounds.
        run.interrupt = GeneratedRun::Interrupt{number, name, 0};
        run.interrupt_near_the_end = true;
        return;
    }
    // From the first accesses to past the end of a default scan (67712 accesses).
    const std::uint64_t at = dice.log_uniform(200000);
    run.interrupt = GeneratedRun::Interrupt{number, name, at};
    run.scenario += fmt::format("interrupt {} at {}\n", name, at);
}

// A worker report of the whole card (8832 lines, some 900 kB: many times what a pipe holds),
// read by a reader that stalls after its first read and then sends the signal a service manager
// or a closed terminal sends.
void choose_stalled_reader(Dice& dice, GeneratedRun& run) {
    run.first.request =
        ToolRequest{.workers = true, .program_counter = dice.chance(0.3), .tiles = {}};
    run.first.arguments = {"--workers"};
    if (run.first.request.program_counter) {
        run.first.arguments.push_back("--program-counter");
    }
    // SIGTERM or SIGHUP: a shell starts a background job with SIGINT ignored.
    const auto& [number, name] = interrupt_signals()[1 + dice.below(2)];
    run.interrupt = GeneratedRun::Interrupt{number, name, 0};
    run.stalled_reader = GeneratedRun::Reader{1 + dice.below(150000), 20 + dice.below(300)};
}

// Random arguments, most of them listing some of the interesting tiles.
ToolInvocation choose_invocation(Dice& dice, const std::vector<std::uint16_t>& interesting) {
    ToolInvocation invocation;
    ToolRequest& request = invocation.request;
    std::vector<std::vector<std::string>> options;
    request.workers = dice.chance(0.35);
    if (request.workers) {
        options.push_back({"--workers"});
    }
    request.program_counter = dice.chance(0.5);
    if (request.program_counter) {
        options.push_back({"--program-counter"});
    }
    if (dice.chance(0.1)) {
        options.push_back({"--device=/dev/vek0"});
    }
    // A worker report of the whole card is long (8832 lines); most generated ones list tiles.
    const bool listed = request.workers ? !dice.chance(0.03) : dice.chance(0.4);
    if (listed) {
        for (const std::uint16_t logical : interesting) {
            if (dice.chance(0.85)) {
                request.tiles.push_back(logical);
            }
        }
        if (dice.chance(0.3)) {
            // Any number, beyond the card's tiles most of the time, or one of the first tiles.
            request.tiles.push_back(
                static_cast<std::uint16_t>(dice.chance(0.5) ? dice.below(65536) : dice.below(8)));
        }
        if (!request.tiles.empty() && dice.chance(0.2)) {
            request.tiles.push_back(dice.pick(request.tiles));  // a duplicate
        }
        if (request.tiles.empty()) {
            request.tiles.push_back(interesting.front());
        }
        for (const std::uint16_t logical : request.tiles) {
            if (dice.chance(0.5)) {
                options.push_back({fmt::format("--tile={}", logical)});
            } else {
                options.push_back({"--tile", fmt::format("{}", logical)});
            }
        }
    }
    dice.shuffle(options);
    for (const auto& option : options) {
        invocation.arguments.insert(invocation.arguments.end(), option.begin(), option.end());
    }
    return invocation;
}

// The same arguments again, or others.
ToolInvocation choose_second_invocation(Dice& dice, const std::vector<std::uint16_t>& interesting,
                                        const ToolInvocation& first) {
    return dice.chance(0.4) ? first : choose_invocation(dice, interesting);
}

// A run that walks no tile makes no access to kill: it lists one tile of the card.
void walk_some_tile(ToolInvocation& invocation, std::uint16_t logical) {
    if (walked_tiles(invocation.request).empty()) {
        invocation.request.tiles.push_back(logical);
        invocation.arguments.push_back(fmt::format("--tile={}", logical));
    }
}

RunKind choose_kind(Dice& dice) {
    const double roll = dice.fraction();
    if (roll < KILLED_THEN_RERUN_SHARE) {
        return RunKind::KilledThenRerun;
    }
    if (roll < KILLED_THEN_RERUN_SHARE + CONCURRENT_SHARE) {
        return RunKind::Concurrent;
    }
    return roll < KILLED_THEN_RERUN_SHARE + CONCURRENT_SHARE + STALLED_READER_SHARE
               ? RunKind::StalledReader
               : RunKind::Single;
}

// A long pause at the first TDI_STATUS reading of a tile that both runs walk, taken by whichever
// run reads it first while it holds the card: the other one waits for the card in vain.
void hold_past_the_wait(GeneratedRun& run, std::uint32_t tile_count) {
    const auto first = walked_tiles(run.first.request);
    const auto second = walked_tiles(run.second->request);
    for (const std::uint16_t logical : first) {
        const std::uint16_t physical =
            static_cast<std::uint16_t>(vek_sim::q720_physical_tile(logical));
        if (physical < tile_count && std::binary_search(second.begin(), second.end(), logical)) {
            run.scenario += fmt::format("tile {} stall status 1 {}\n", physical, HOLDING_STALL_MS);
            return;
        }
    }
}

// Sizes the card's log for every access the runs can make, and places a kill inside the first
// run.
std::expected<void, std::string> bound_accesses(Dice& dice, GeneratedRun& run) {
    const auto scenario = vek_sim::parse_scenario(run.scenario);
    if (!scenario) {
        return std::unexpected("the generated scenario does not parse: " +
                               scenario.error().message());
    }
    const AccessBounds first = access_bounds(*scenario, run.first.request);
    run.access_bound = first.upper;
    if (run.second) {
        run.access_bound += access_bounds(*scenario, run.second->request).upper;
    }
    if (run.interrupt_near_the_end) {
        if (first.lower == 0) {
            run.interrupt.reset();  // a run that makes no access has no last one
            run.interrupt_near_the_end = false;
        } else {
            const auto spread = static_cast<std::uint32_t>(std::min<std::uint64_t>(first.lower, 8));
            run.interrupt->at_access = first.lower - dice.below(spread);
            run.scenario +=
                fmt::format("interrupt {} at {}\n", run.interrupt->name, run.interrupt->at_access);
        }
    }
    if (run.kind == RunKind::KilledThenRerun) {
        if (first.lower == 0) {
            return std::unexpected("the run to kill makes no register access");
        }
        run.access_bound += recovery_access_bound(*scenario);
        const std::uint64_t at = 1 + dice.below(static_cast<std::uint32_t>(first.lower));
        run.interrupt = GeneratedRun::Interrupt{SIGKILL, "SIGKILL", at};
        run.scenario += fmt::format("interrupt SIGKILL at {}\n", at);
    }
    if (run.access_bound > LOG_CAPACITY_LIMIT) {
        return std::unexpected(
            fmt::format("the runs can make {} register accesses, more than a "
                        "card's log can keep ({})",
                        run.access_bound, LOG_CAPACITY_LIMIT));
    }
    // A run that walks no tile makes no access, and a log keeps at least one.
    run.scenario += fmt::format("log-capacity {}\n", std::max<std::uint64_t>(run.access_bound, 1));
    return {};
}

}  // namespace

const std::vector<std::pair<int, std::string>>& interrupt_signals() {
    static const std::vector<std::pair<int, std::string>> SIGNALS = {
        {SIGINT, "SIGINT"},       {SIGTERM, "SIGTERM"},   {SIGHUP, "SIGHUP"},
        {SIGUSR1, "SIGUSR1"},     {SIGUSR2, "SIGUSR2"},   {SIGALRM, "SIGALRM"},
        {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},   {SIGPOLL, "SIGPOLL"},
        {SIGPWR, "SIGPWR"},       {SIGRTMIN, "SIGRTMIN"}, {SIGRTMIN + 3, "SIGRTMIN+3"},
        {SIGRTMAX, "SIGRTMAX"}};
    return SIGNALS;
}

std::expected<GeneratedRun, std::string> generate_run(std::uint64_t seed) {
    Dice dice(seed);
    GeneratedRun run{};
    run.kind = choose_kind(dice);
    run.scenario = fmt::format("# seed {}\n", seed);
    // A killed run's rerun must read the card whole; a stalled reader's run keeps only what its
    // reader took, from which a worker failure's tile cannot be told.
    CardWriter writer(dice, run.scenario,
                      run.kind != RunKind::KilledThenRerun && run.kind != RunKind::StalledReader);
    const std::uint32_t tile_count = writer.defaults();

    std::vector<std::uint16_t> live;
    std::vector<std::uint16_t> plain;
    std::vector<std::uint16_t> first_live;  // among the tiles every default report shows
    for (std::uint16_t logical = 0; logical < vek_sim::Q720_TILE_COUNT; ++logical) {
        const bool is_live = vek_sim::q720_physical_tile(logical) < tile_count;
        (is_live ? live : plain).push_back(logical);
        if (is_live && logical < 8) {
            first_live.push_back(logical);
        }
    }
    std::vector<std::uint16_t> interesting;
    const std::uint32_t count = 1 + dice.below(6);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint16_t logical =
            dice.chance(0.3) && !first_live.empty() ? dice.pick(first_live) : dice.pick(live);
        writer.interesting_tile(logical);
        interesting.push_back(logical);
    }
    if (!plain.empty() && dice.chance(0.5)) {
        interesting.push_back(dice.pick(plain));  // a tile of plain storage among the listed
    }
    run.first = choose_invocation(dice, interesting);
    switch (run.kind) {
        case RunKind::Single:
            choose_interrupt(dice, run);
            break;
        case RunKind::KilledThenRerun:
            walk_some_tile(run.first, interesting.front());
            run.second = choose_second_invocation(dice, interesting, run.first);
            run.reload_before_rerun = dice.chance(RELOADED_BEFORE_RERUN_SHARE);
            break;
        case RunKind::StalledReader:
            choose_stalled_reader(dice, run);
            break;
        case RunKind::Concurrent:
            run.second = choose_second_invocation(dice, interesting, run.first);
            run.second_start_delay_ms = dice.chance(0.3) ? 0 : 1 + dice.below(30);
            if (dice.chance(HELD_PAST_THE_WAIT_SHARE)) {
                hold_past_the_wait(run, tile_count);
            }
            break;
    }
    if (auto bounded = bound_accesses(dice, run); !bounded) {
        return std::unexpected(bounded.error());
    }
    return run;
}

}  // namespace exchange_live_state::fault_runs
