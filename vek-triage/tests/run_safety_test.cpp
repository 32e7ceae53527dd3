// The built vek-triage started directly on kept cards, for the run's safety it shares with the
// tool: a signal ends the walk between two queries and then the process by that signal, a stop
// request waits for the bracket in hand, a second run is refused while one holds the card, and
// a run killed inside a bracket is repaired by the next.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "kept_card_runs.hpp"
#include "vek_session/record_file.hpp"
#include "vek_sim/node_in_process.hpp"

namespace vek_triage::end_to_end {
namespace {

using namespace std::chrono_literals;
using vek_sim::testing::NodeInThisProcess;

// After the default walk's direct reads, the first context bracket (a worker's status word with --workers, a supervisor's program counter with
// --progress), on physical tile 0, takes the next 25 accesses: state, run break, stop request,
// one poll, save, read, restore, release.
constexpr int FIRST_BRACKET = DIRECT_READS + 1;
constexpr int FIRST_BRACKET_END = DIRECT_READS + 25;

struct MidWalk {
    const char* scenario_name;  // as the card names it
    const char* reported_name;  // as vek-triage reports it
    int signal;
    std::vector<std::string> arguments;
    int access;  // where the card sends it
    // What the run says it did not read in full before it ends.
    std::string not_read;
};

TEST(TriageSignals, ASignalMidWalkEndsTheRunAfterTheQueryInHandAndThenByThatSignal) {
    // Each sample or worker read is a bracket of 25 accesses; the one in hand is finished.
    const std::string all_tiles = "1472 tiles not read in full\n  logical 0–1471\n";
    const MidWalk cases[] = {
        // Between two direct reads of the default walk: tile 333's status is its 1000th access.
        {"SIGINT", "SIGINT", SIGINT, {}, 1000, "1139 tiles not read in full\n  logical 333–1471\n"},
        // Inside the first worker's context bracket, and later ones: 624 worker reads make
        // tiles 0 to 103 whole.
        {"SIGTERM", "SIGTERM", SIGTERM, {"--workers"}, FIRST_BRACKET + 2, all_tiles},
        {"SIGHUP",
         "SIGHUP",
         SIGHUP,
         {"--workers"},
         20003,
         "1368 tiles not read in full\n  logical 104–1471\n"},
        {"SIGUSR1",
         "SIGUSR1",
         SIGUSR1,
         {"--workers"},
         20010,
         "1368 tiles not read in full\n  logical 104–1471\n"},
        {"SIGRTMIN+3",
         "SIGRTMIN+3",
         SIGRTMIN + 3,
         {"--workers"},
         20020,
         "1368 tiles not read in full\n  logical 104–1471\n"},
        // Inside the first program counter sample.
        {"SIGQUIT", "SIGQUIT", SIGQUIT, {"--progress"}, FIRST_BRACKET + 11, all_tiles},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.scenario_name << " at access " << c.access);
        const KeptCard card(IDLE_CARD +
                            fmt::format("interrupt {} at {}\n", c.scenario_name, c.access));
        const Ending ending = run_to_end(TRIAGE, card, c.arguments);
        EXPECT_TRUE(killed_by(ending.wait_status, c.signal)) << ending.wait_status;
        EXPECT_EQ(ending.err, std::string("Error: interrupted by ") + c.reported_name + "\n");
        // What the walk read is written, saying what it did not.
        EXPECT_NE(ending.out.find(fmt::format("\nunreadable: 0 tiles\ninterrupted by {}: {}",
                                              c.reported_name, c.not_read)),
                  std::string::npos)
            << ending.out;
        const vek_sim::Card after = card.open();
        EXPECT_EQ(after.header().interrupt.sent, 1U);
        // It ended within the bracket in hand, or at once between two direct reads.
        EXPECT_LT(after.counters().accesses, static_cast<std::uint64_t>(c.access + 25));
        expect_as_loaded(after);
    }
}

TEST(TriageSignals, ASignalInTheLastAccessesStillEndsTheRunByThatSignal) {
    // The walk of a card whose every context runs makes exactly its direct reads; a signal in
    // the last of them arrives after the walk's last checkpoint.
    for (int access = DIRECT_READS - 3; access <= DIRECT_READS; ++access) {
        SCOPED_TRACE(::testing::Message() << "SIGTERM at access " << access);
        const KeptCard card(IDLE_CARD + fmt::format("interrupt SIGTERM at {}\n", access));
        const Ending ending = run_to_end(TRIAGE, card, {});
        EXPECT_TRUE(killed_by(ending.wait_status, SIGTERM)) << ending.wait_status;
        EXPECT_EQ(ending.err, "Error: interrupted by SIGTERM\n");
        const vek_sim::Card after = card.open();
        EXPECT_EQ(after.header().interrupt.sent, 1U);
        EXPECT_LE(after.counters().accesses, static_cast<std::uint64_t>(DIRECT_READS));
        expect_as_loaded(after);
    }
}

TEST(TriageSignals, ASignalBetweenTwoSamplesEndsTheWaitAtOnceAndThenTheProcess) {
    const KeptCard card(IDLE_CARD);
    CommandProcess triage(TRIAGE, card, {"--progress", "--interval", "60s"});
    std::this_thread::sleep_for(500ms);
    const auto sent = std::chrono::steady_clock::now();
    ::kill(triage.pid(), SIGTERM);
    // The three samples would take two minutes.
    const int status = triage.wait(0, 30s);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 5s);
    EXPECT_TRUE(killed_by(status, SIGTERM)) << status;
    EXPECT_EQ(triage.err(), "Error: interrupted by SIGTERM\n");
    expect_as_loaded(card.open());
}

TEST(TriageSignals, AStopRequestTakesEffectOnlyOnceNoContextIsHeld) {
    struct StopCase {
        const char* name;
        int signal;
        std::vector<std::string> arguments;
        int access;         // where the card sends it
        int stopped_after;  // the accesses made when vek-triage stops
    };
    const StopCase cases[] = {
        // Inside the first worker's bracket, and inside the first program counter sample: it
        // stops right after the bracket.
        {"SIGTSTP", SIGTSTP, {"--workers"}, FIRST_BRACKET + 2, FIRST_BRACKET_END},
        {"SIGTTIN",
         SIGTTIN,
         {"--progress", "--interval", "0ms"},
         FIRST_BRACKET + 15,
         FIRST_BRACKET_END},
        // Between two direct reads: at once.
        {"SIGTSTP", SIGTSTP, {}, 1000, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << " at access " << c.access);
        const KeptCard card(IDLE_CARD + fmt::format("interrupt {} at {}\n", c.name, c.access));
        CommandProcess triage(TRIAGE, card, c.arguments, {.own_process_group = true});
        const int stopped = triage.wait(WUNTRACED);
        ASSERT_TRUE(WIFSTOPPED(stopped)) << stopped;
        EXPECT_EQ(WSTOPSIG(stopped), c.signal);
        {
            // While it is stopped, no context is held and nothing is left changed.
            const vek_sim::Card now = card.open();
            EXPECT_EQ(now.counters().accesses, static_cast<std::uint64_t>(c.stopped_after));
            expect_as_loaded(now);
        }
        ::kill(triage.pid(), SIGCONT);
        const int status = triage.wait();
        EXPECT_TRUE(exited_with(status, NOTHING_FLAGGED)) << status << triage.err();
        EXPECT_EQ(triage.err(), "");
        EXPECT_FALSE(triage.out().empty());
        expect_as_loaded(card.open());
    }
}

TEST(TriageSignals, ClosedStandardDescriptorsAreNeverTheDevice) {
    // The report goes nowhere, and the status still tells that the walk finished.
    const auto run = run_triage(IDLE_CARD, {"--workers"},
                                {.shell_suffix = " <&- >&- 2>&-; echo \"status=$?\" >&2"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, fmt::format("status={}\n", NOTHING_FLAGGED));
    expect_card_unchanged(run);
}

TEST(TriageCardSharing, ASecondRunIsRefusedAfterWaitingAndTouchesNoRegister) {
    const KeptCard card(IDLE_CARD);
    NodeInThisProcess other_run(card);
    ASSERT_EQ(::flock(other_run.fd(), LOCK_EX | LOCK_NB), 0);

    const auto started = std::chrono::steady_clock::now();
    const Ending refused = run_to_end(TRIAGE, card, {"--json"});
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_TRUE(exited_with(refused.wait_status, CARD_BUSY)) << refused.wait_status;
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "Error: VEK device /dev/vek0 is in use by another run\n\nCaused by:\n"
              "    still locked after waiting 2 s\n");
    EXPECT_EQ(card.open().counters().accesses, 0U);
}

// A run whose bracket record cannot be kept says so on standard error, and in its JSON and
// metrics for the scripts and alerts that read them; its exit status stays as it is.
TEST(TriageCardSharing, ARunWithoutItsRecordSaysSoInItsOutputs) {
    const KeptCard card(IDLE_CARD);
    const std::string record = [&] {
        const NodeInThisProcess node(card);
        return vek_session::default_record_directory() + "/" +
               vek_session::record_file_name(node.identity());
    }();
    ASSERT_EQ(::mkdir(record.c_str(), 0700), 0) << record;
    const std::string warning = "Warning: bracket record " + record +
                                " not kept (it is not a regular file); a run killed inside a "
                                "context bracket cannot be repaired by the next run\n";
    const Ending json = run_to_end(TRIAGE, card, {"--json"});
    const Ending metrics = run_to_end(TRIAGE, card, {"--openmetrics"});
    ::rmdir(record.c_str());
    EXPECT_TRUE(exited_with(json.wait_status, NOTHING_FLAGGED)) << json.wait_status;
    EXPECT_EQ(json.err, warning);
    EXPECT_TRUE(json.out.ends_with(",\"crash_protection\":false,\"interrupted\":null}\n"))
        << json.out;
    EXPECT_TRUE(exited_with(metrics.wait_status, NOTHING_FLAGGED)) << metrics.wait_status;
    EXPECT_EQ(metrics.err, warning);
    EXPECT_NE(metrics.out.find("\nvek_triage_crash_protection{device=\"/dev/vek0\"} 0\n"),
              std::string::npos)
        << metrics.out;
}

TEST(TriageCardSharing, AProgressRunKilledInsideASampleIsRepairedByTheNext) {
    struct Killed {
        const char* where;
        int access;
        std::string note;  // what the next run says; {} stands for the killed run's pid
    };
    const std::string bracket =
        "the context bracket that run {} left open on physical tile 0 "
        "context 0";
    const Killed cases[] = {
        {"stop requested", FIRST_BRACKET + 2,
         "Note: closed " + bracket + ": TDI_RUN_BREAK put back (0x00000000), context resumed\n"},
        {"M register 0 changed", FIRST_BRACKET + 15,
         "Note: closed " + bracket +
             ": M register 0 put back (0x00000000), TDI_RUN_BREAK put back (0x00000000), "
             "context resumed\n"},
        {"context resumed", FIRST_BRACKET_END,
         "Note: discarded the record of " + bracket +
             ": the context is in state 1, not stopped; nothing written\n"},
    };
    // Program counters move on every resume, so that no supervisor is flagged.
    const std::string moving = IDLE_CARD + "default pc-step 4\n";
    const std::vector<std::string> arguments = {"--progress", "--interval", "0ms"};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "killed at access " << c.access << ", " << c.where);
        const KeptCard card(moving + fmt::format("interrupt SIGKILL at {}\n", c.access));
        CommandProcess killed(TRIAGE, card, arguments);
        EXPECT_TRUE(killed_by(killed.wait(), SIGKILL));
        EXPECT_EQ(card.open().counters().accesses, static_cast<std::uint64_t>(c.access));

        const Ending next = run_to_end(TRIAGE, card, arguments);
        EXPECT_TRUE(exited_with(next.wait_status, NOTHING_FLAGGED)) << next.err;
        EXPECT_EQ(next.err, fmt::format(fmt::runtime(c.note), killed.pid()));
        EXPECT_FALSE(next.out.empty());
        expect_as_loaded(card.open());
        // The record was closed: the run after says nothing.
        const Ending third = run_to_end(TRIAGE, card, arguments);
        EXPECT_TRUE(exited_with(third.wait_status, NOTHING_FLAGGED)) << third.err;
        EXPECT_EQ(third.err, "");
    }
}

}  // namespace
}  // namespace vek_triage::end_to_end
