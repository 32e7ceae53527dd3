// Randomized runs of the built tool on generated cards: random context states, run breaks,
// exchange words, receive errors, status bits, instruction failures, busy counts, contexts that
// stop late or never, stalls, tool arguments and signals at random accesses; some runs killed
// with SIGKILL at a random access and followed by a run on the card as left, some started twice
// on one card at once. Whatever happens, the tool must end in a well-formed way, print what the
// card holds, fail only for a fault the card has, and leave the card as it found it.
//
//   FAULT_RUNS=5000 FAULT_SEED=1 exchange_live_state_fault_runs   more runs, from another seed
//   FAULT_RUNS=1 FAULT_SEED=N exchange_live_state_fault_runs      one failing run again

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "fault_runner.hpp"
#include "random_card.hpp"
#include "run_judgement.hpp"

namespace exchange_live_state::fault_runs {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t DEFAULT_RUNS = 200;  // the sanitized tool and runner are slower
#else
constexpr std::uint64_t DEFAULT_RUNS = 300;
#endif
constexpr std::uint64_t DEFAULT_SEED = 20261211;

std::uint64_t from_environment(const char* name, std::uint64_t fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return fallback;
    }
    char* end = nullptr;
    const std::uint64_t number = std::strtoull(value, &end, 10);
    // A mistyped count must not pass as zero runs.
    if (*end != '\0' || *value == '-') {
        ADD_FAILURE() << name << "=" << value << " is not a whole number; using " << fallback;
        return fallback;
    }
    return number;
}

const char* kind_name(RunKind kind) {
    switch (kind) {
        case RunKind::Single:
            return "single";
        case RunKind::KilledThenRerun:
            return "killed then rerun";
        case RunKind::Concurrent:
            return "two at once";
        case RunKind::StalledReader:
            return "stalled reader";
    }
    return "?";
}

std::string describe(const GeneratedRun& generated, const FaultRun& run) {
    std::string text = fmt::format("kind: {}\n", kind_name(generated.kind));
    for (std::size_t i = 0; i < run.processes.size(); ++i) {
        const ToolInvocation& invocation = i == 0 ? generated.first : *generated.second;
        const ProcessOutcome& process = run.processes[i];
        text += fmt::format("run {} (pid {}) arguments:", i + 1, process.pid);
        for (const auto& argument : invocation.arguments) {
            text += " " + argument;
        }
        text += fmt::format("\nexit status: {}\nstandard output:\n{}standard error:\n{}",
                            process.status, process.out, process.err);
    }
    return text + "scenario:\n" + generated.scenario;
}

// Counts of what happened, by run kind.
class Figures {
  public:
    void count(RunKind kind, const std::string& outcome, std::chrono::duration<double> took) {
        ++runs_[kind];
        ++outcomes_[kind][outcome];
        seconds_[kind] += took.count();
    }
    [[nodiscard]] std::uint64_t runs(RunKind kind) const {
        const auto found = runs_.find(kind);
        return found == runs_.end() ? 0 : found->second;
    }
    [[nodiscard]] std::uint64_t outcomes(RunKind kind, const std::string& outcome) const {
        const auto found = outcomes_.find(kind);
        if (found == outcomes_.end()) {
            return 0;
        }
        const auto count = found->second.find(outcome);
        return count == found->second.end() ? 0 : count->second;
    }
    void print() const {
        for (const auto& [kind, outcomes] : outcomes_) {
            std::printf("  %s: %llu (%.1f s)\n", kind_name(kind),
                        static_cast<unsigned long long>(runs(kind)), seconds_.at(kind));
            for (const auto& [outcome, count] : outcomes) {
                std::printf("    %llu %s\n", static_cast<unsigned long long>(count),
                            outcome.c_str());
            }
        }
    }

  private:
    std::map<RunKind, std::uint64_t> runs_;
    std::map<RunKind, std::map<std::string, std::uint64_t>> outcomes_;
    std::map<RunKind, double> seconds_;
};

// A shell starts a background job with SIGINT and SIGQUIT ignored, and the tool rightly keeps
// ignoring a signal it found ignored; the judge expects each signal a run is sent to end it, so
// the runs start from the default actions whatever this process inherited.
void restore_default_actions_of_interrupts() {
    for (const auto& [number, name] : interrupt_signals()) {
        struct sigaction action {};
        if (sigaction(number, nullptr, &action) == 0 && (action.sa_flags & SA_SIGINFO) == 0 &&
            action.sa_handler == SIG_IGN) {
            action.sa_handler = SIG_DFL;
            sigaction(number, &action, nullptr);
        }
    }
}

TEST(FaultRuns, EveryRunEndsWellPrintsTheCardAndLeavesItAsItWas) {
    restore_default_actions_of_interrupts();
    const std::uint64_t runs = from_environment("FAULT_RUNS", DEFAULT_RUNS);
    const std::uint64_t first_seed = from_environment("FAULT_SEED", DEFAULT_SEED);
    std::uint64_t failed_runs = 0;
    Figures figures;
    for (std::uint64_t seed = first_seed; seed < first_seed + runs; ++seed) {
        const auto generated = generate_run(seed);
        if (!generated) {
            ++failed_runs;
            ADD_FAILURE() << "generator failure with FAULT_SEED=" << seed
                          << " FAULT_RUNS=1: " << generated.error();
            continue;
        }
        const auto start = std::chrono::steady_clock::now();
        const FaultRun run = run_generated(*generated);
        const Judgement judgement = judge_run(*generated, run);
        figures.count(generated->kind, judgement.outcome, std::chrono::steady_clock::now() - start);
        if (!judgement.problems.empty()) {
            ++failed_runs;
            std::string problems;
            for (const auto& problem : judgement.problems) {
                problems += "  " + problem + "\n";
            }
            ADD_FAILURE() << "run with FAULT_SEED=" << seed << " FAULT_RUNS=1:\n"
                          << problems << describe(*generated, run);
        }
    }
    std::printf("fault runs: %llu from seed %llu, %llu failed\n",
                static_cast<unsigned long long>(runs), static_cast<unsigned long long>(first_seed),
                static_cast<unsigned long long>(failed_runs));
    figures.print();
    // Each kind and the endings that matter must occur, or the generator tests less than it
    // claims.
    if (runs >= 100) {
        for (const char* ending : {"status 0", "status 1", "interrupted"}) {
            EXPECT_GT(figures.outcomes(RunKind::Single, ending), 0U) << ending;
        }
        EXPECT_GT(
            figures.outcomes(RunKind::KilledThenRerun, "card changed; rerun closed the bracket"),
            0U);
        EXPECT_GT(figures.outcomes(RunKind::Concurrent, "status 0, then status 0"), 0U);
    }
}

}  // namespace
}  // namespace exchange_live_state::fault_runs
