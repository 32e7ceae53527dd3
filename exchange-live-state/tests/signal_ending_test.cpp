// The built tool under signals and with closed standard descriptors: whatever arrives, the
// bracket in hand finishes, the card is left as loaded, and a signal that ends the run ends the
// process as that signal would.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <csignal>

#include "expected_texts.hpp"
#include "tool_process.hpp"
#include "tool_run.hpp"
#include "vek_session/signals.hpp"

namespace exchange_live_state::end_to_end {
namespace {

using namespace std::chrono_literals;

// A small card whose every context runs; the runs read tile 0 alone.
const std::string SMALL_IDLE_CARD = "tiles 8\nlog-capacity 4096\n" + IDLE_CARD;
const std::string TILE_0_LINE = expected::supervisor_line({.logical = 0, .physical = 0}) + "\n";

// Where a signal lands, counted in register accesses of the run.
struct Step {
    const char* where;
    std::vector<std::string> arguments;
    int access;
};

// The first special-register bracket of `--tile 0` takes accesses 5 to 29 (a running context:
// state, run break, stop request, one poll, save, read, restore, release), and the first M
// register bracket of `--workers --tile 0` accesses 26 to 36.
const std::vector<Step> BRACKET_STEPS = {
    {"special register: first read", {"--tile", "0"}, 5},
    {"special register: stop requested", {"--tile", "0"}, 7},
    {"special register: M0 saved", {"--tile", "0"}, 12},
    {"special register: M0 changed", {"--tile", "0"}, 20},
    {"special register: run break restored", {"--tile", "0"}, 28},
    {"M register: first read", {"--workers", "--tile", "0"}, 26},
    {"M register: stop requested", {"--workers", "--tile", "0"}, 28},
    {"M register: instruction started", {"--workers", "--tile", "0"}, 31},
    {"M register: value read", {"--workers", "--tile", "0"}, 34},
    {"M register: run break restored", {"--workers", "--tile", "0"}, 35},
};

// Every catchable signal whose default action ends the process: its name in a scenario, the
// name the tool reports, its number.
struct Terminating {
    const char* scenario_name;
    const char* reported_name;
    int number;
};
const Terminating TERMINATING_SIGNALS[] = {
    {"SIGHUP", "SIGHUP", SIGHUP},
    {"SIGINT", "SIGINT", SIGINT},
    {"SIGQUIT", "SIGQUIT", SIGQUIT},
    {"SIGILL", "SIGILL", SIGILL},
    {"SIGTRAP", "SIGTRAP", SIGTRAP},
    {"SIGABRT", "SIGABRT", SIGABRT},
    {"SIGBUS", "SIGBUS", SIGBUS},
    {"SIGFPE", "SIGFPE", SIGFPE},
    {"SIGUSR1", "SIGUSR1", SIGUSR1},
    {"SIGSEGV", "SIGSEGV", SIGSEGV},
    {"SIGUSR2", "SIGUSR2", SIGUSR2},
    {"SIGALRM", "SIGALRM", SIGALRM},
    {"SIGTERM", "SIGTERM", SIGTERM},
    {"SIGSTKFLT", "SIGSTKFLT", SIGSTKFLT},
    {"SIGXCPU", "SIGXCPU", SIGXCPU},
    {"SIGXFSZ", "SIGXFSZ", SIGXFSZ},
    {"SIGVTALRM", "SIGVTALRM", SIGVTALRM},
    {"SIGPROF", "SIGPROF", SIGPROF},
    {"SIGIO", "SIGPOLL", SIGIO},
    {"SIGPWR", "SIGPWR", SIGPWR},
    {"SIGSYS", "SIGSYS", SIGSYS},
    {"SIGRTMIN", "SIGRTMIN", SIGRTMIN},
    {"SIGRTMIN+7", "SIGRTMIN+7", SIGRTMIN + 7},
    {"SIGRTMAX", "SIGRTMAX", SIGRTMAX},
};

TEST(SignalEnding, EachTerminatingSignalInsideABracketEndsTheRunByThatSignal) {
    for (const auto& [scenario_name, reported_name, signal] : TERMINATING_SIGNALS) {
        for (const auto& step : BRACKET_STEPS) {
            SCOPED_TRACE(::testing::Message()
                         << scenario_name << " at access " << step.access << ", " << step.where);
            const KeptCard card(SMALL_IDLE_CARD +
                                fmt::format("interrupt {} at {}\n", scenario_name, step.access));
            const Ending ending = run_to_end(card, step.arguments);
            EXPECT_TRUE(killed_by(ending.wait_status, signal)) << ending.wait_status;
            EXPECT_EQ(ending.err, std::string("Error: interrupted by ") + reported_name + "\n");
            {
                const vek_sim::Card after = card.open();
                EXPECT_EQ(after.header().interrupt.sent, 1U);
                expect_as_loaded(after);
            }
            // Nothing was left for the next run: it says nothing but its report.
            const Ending next = run_to_end(card, step.arguments);
            EXPECT_TRUE(exited_with(next.wait_status, 0)) << next.err;
            EXPECT_EQ(next.err, "");
        }
    }
}

TEST(SignalEnding, ASignalInTheLastAccessesStillEndsTheRunByThatSignal) {
    // The last supervisor's program counter bracket ends the run: a signal in its last accesses
    // arrives after the run's last checkpoint.
    const std::string scenario = example_card("stopped-supervisors.card");
    const std::vector<std::string> arguments = {"--program-counter"};
    const auto whole = run_tool(scenario, arguments);
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_TRUE(whole.card);
    const auto last = static_cast<int>(whole.card->counters().accesses);
    for (int access = last - 4; access <= last; ++access) {
        SCOPED_TRACE(::testing::Message() << "SIGINT at access " << access << " of " << last);
        const KeptCard card(scenario + fmt::format("interrupt SIGINT at {}\n", access));
        const Ending ending = run_to_end(card, arguments);
        EXPECT_TRUE(killed_by(ending.wait_status, SIGINT)) << ending.wait_status;
        EXPECT_EQ(ending.err, "Error: interrupted by SIGINT\n");
        const vek_sim::Card after = card.open();
        EXPECT_EQ(after.header().interrupt.sent, 1U);
        expect_as_loaded(after);
    }
}

TEST(SignalEnding, ARealtimeSignalFromOutsideEndsTheRunByThatSignal) {
    for (const int signal : {SIGRTMIN, SIGRTMIN + 5, SIGRTMAX}) {
        SCOPED_TRACE(signal);
        // Every instruction shows busy for a while, so that most of the run is inside brackets.
        const KeptCard card("log-capacity 4096\n" + IDLE_CARD + "tile 0..1471 busy 20\n");
        ToolProcess tool(card, {"--workers"});
        std::this_thread::sleep_for(200ms);
        ::kill(tool.pid(), signal);
        const int status = tool.wait();
        EXPECT_TRUE(killed_by(status, signal)) << status;
        EXPECT_EQ(tool.err(), "Error: interrupted by " + vek_session::signal_name(signal) + "\n");
        expect_as_loaded(card.open());
    }
}

TEST(SignalEnding, ASignalTheCallerIgnoresStaysIgnored) {
    for (const char* name : {"SIGHUP", "SIGINT", "SIGQUIT"}) {
        SCOPED_TRACE(name);
        // As under nohup, or a background job of a shell without job control.
        const auto run = run_tool(SMALL_IDLE_CARD + fmt::format("interrupt {} at 12\n", name),
                                  {"--tile", "0"}, {.shell_prefix = "trap '' HUP INT QUIT; exec "});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, TILE_0_LINE);
        EXPECT_EQ(run.err, "");
        ASSERT_TRUE(run.card);
        EXPECT_EQ(run.card->header().interrupt.sent, 1U);
        expect_card_unchanged(run);
    }
}

// Waits until the pipe holds more than half its capacity and takes nothing more for 100 ms.
int wait_until_the_pipe_stays_full(int read_end) {
    const int capacity = ::fcntl(read_end, F_GETPIPE_SZ);
    int queued = 0;
    int unchanged_for = 0;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (unchanged_for < 20 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        int now = 0;
        ::ioctl(read_end, FIONREAD, &now);
        unchanged_for = now == queued && now > capacity / 2 ? unchanged_for + 1 : 0;
        queued = now;
    }
    return unchanged_for == 20 ? queued : -1;
}

TEST(SignalEnding, AWriteBlockedOnAFullPipeEndsPromptlyOnSigterm) {
    // Nobody reads; or the reader takes part of the output and stalls, so that the write in hand
    // has gone through in part when the signal comes (it then returns a short count, no EINTR).
    for (const std::size_t taken : {std::size_t{0}, std::size_t{5000}}) {
        SCOPED_TRACE(::testing::Message() << "the reader took " << taken << " bytes");
        const KeptCard card("log-capacity 4096\n" + IDLE_CARD);
        int pipe_ends[2];
        ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
        ToolProcess tool(card, {"--workers"}, {.output_fd = pipe_ends[1]});
        ::close(pipe_ends[1]);
        ASSERT_GT(wait_until_the_pipe_stays_full(pipe_ends[0]), 0);
        if (taken > 0) {
            std::string part(taken, '\0');
            ASSERT_EQ(::read(pipe_ends[0], part.data(), taken), static_cast<ssize_t>(taken));
            ASSERT_GT(wait_until_the_pipe_stays_full(pipe_ends[0]), 0);
        }

        const auto sent = std::chrono::steady_clock::now();
        ::kill(tool.pid(), SIGTERM);
        const int status = tool.wait(0, 5s);
        EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
        EXPECT_TRUE(killed_by(status, SIGTERM)) << status;
        EXPECT_EQ(tool.err(), "Error: interrupted by SIGTERM\n");
        expect_as_loaded(card.open());
        ::close(pipe_ends[0]);
    }
}

TEST(SignalEnding, ASignalWithTheReaderGoneEndsTheRunAfterTheLinesItTakes) {
    // The card sends SIGTERM once the first block of lines fills the pipe that nobody reads
    // (the worker scan of a running card writes its first block after about 900 lines, some
    // 53000 accesses): the
    // lines gathered since cannot go out, and the run must not wait for a reader.
    const KeptCard card("log-capacity 4096\n" + IDLE_CARD + "interrupt SIGTERM at 80000\n");
    int pipe_ends[2];
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    ToolProcess tool(card, {"--workers"}, {.output_fd = pipe_ends[1]});
    ::close(pipe_ends[1]);
    const int status = tool.wait(0, 10s);
    EXPECT_TRUE(killed_by(status, SIGTERM)) << status;
    EXPECT_EQ(tool.err(), "Error: interrupted by SIGTERM\n");
    int queued = 0;
    ::ioctl(pipe_ends[0], FIONREAD, &queued);
    EXPECT_GT(queued, 60000) << "the first block";
    EXPECT_LE(queued, ::fcntl(pipe_ends[0], F_GETPIPE_SZ));
    expect_as_loaded(card.open());
    ::close(pipe_ends[0]);
}

struct StopCase {
    const char* name;
    int signal;
    int access;         // where the card sends it
    int stopped_after;  // the accesses made when the tool stops
};

TEST(SignalEnding, AStopRequestTakesEffectOnlyOnceNoContextIsHeld) {
    const StopCase cases[] = {
        // Inside the first special-register bracket (accesses 5 to 29): it stops after it.
        {"SIGTSTP", SIGTSTP, 12, 29},
        {"SIGTTIN", SIGTTIN, 20, 29},
        {"SIGTTOU", SIGTTOU, 7, 29},
        // Between two direct reads: at once.
        {"SIGTSTP", SIGTSTP, 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << " at access " << c.access);
        const KeptCard card(SMALL_IDLE_CARD +
                            fmt::format("interrupt {} at {}\n", c.name, c.access));
        ToolProcess tool(card, {"--tile", "0"}, {.own_process_group = true});
        const int stopped = tool.wait(WUNTRACED);
        ASSERT_TRUE(WIFSTOPPED(stopped)) << stopped;
        EXPECT_EQ(WSTOPSIG(stopped), c.signal);
        {
            // While it is stopped, no context is held and nothing is left changed.
            const vek_sim::Card now = card.open();
            EXPECT_EQ(now.counters().accesses, static_cast<std::uint64_t>(c.stopped_after));
            expect_as_loaded(now);
        }
        ::kill(tool.pid(), SIGCONT);
        const int status = tool.wait();
        EXPECT_TRUE(exited_with(status, 0)) << status;
        EXPECT_EQ(tool.out(), TILE_0_LINE);
        EXPECT_EQ(tool.err(), "");
        expect_as_loaded(card.open());
    }
}

TEST(SignalEnding, ClosedStandardDescriptorsAreNeverTheDevice) {
    struct Case {
        const char* redirections;
        std::vector<std::string> arguments;
        int status;
    };
    const Case cases[] = {
        {" >&-", {"--tile", "0"}, 0},
        {" <&- >&- 2>&-", {"--tile", "0"}, 0},
        {" >&- 2>&-", {"--tile", "0", "--workers"}, 0},
        // The error report goes nowhere, but the status still tells.
        {" 2>&-", {"--device", "/dev/vek-missing"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.redirections);
        const auto run =
            run_tool(SMALL_IDLE_CARD, c.arguments,
                     {.shell_suffix = std::string(c.redirections) + "; echo \"status=$?\" >&2"});
        // Nothing reaches the closed descriptors, nor the device in their place.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, fmt::format("status={}\n", c.status));
        expect_card_unchanged(run);
    }
}

}  // namespace
}  // namespace exchange_live_state::end_to_end
