// Two processes on one card at once: the card's lock keeps the model, its counters and its log
// consistent, is taken over from a holder that died holding it, and is never held while an
// access pauses or sends its interrupt fault.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string_view>
#include <thread>

#include "card_test_support.hpp"
#include "vek_sim/access_lock.hpp"
#include "vek_sim/errno_and_signal_names.hpp"

namespace vek_sim {
namespace {

using card_test::make_card;
using card_test::TileHost;
using Clock = std::chrono::steady_clock;

// Runs `work` in a child process, which ends with status 0 when it returns.
pid_t in_child(const std::function<void()>& work) {
    const pid_t pid = fork();
    if (pid == 0) {
        work();
        _exit(0);
    }
    EXPECT_GT(pid, 0);
    return pid;
}

// The child's wait status, or -1 when it has not ended within `limit`.
int wait_within(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return status;
}

bool exited_cleanly(int status) {
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

constexpr std::uint32_t WRITES = 200'000;
constexpr std::uint32_t BRACKET_EVERY = 10;  // a stop and resume of the process's own tile
constexpr std::uint32_t CALL_EVERY = 2'000;  // a driver-call record
constexpr std::uint32_t CALLS = WRITES / CALL_EVERY;
constexpr std::uint32_t BRACKETS = WRITES / BRACKET_EVERY;
constexpr std::uint64_t ACCESSES_PER_PROCESS = WRITES + 4ull * BRACKETS;

// Process `slot` stores 1..WRITES in its own plain word, stops and resumes its own tile's
// supervisor, and logs driver calls numbered in its arguments.
void hammer(Card& card, std::uint32_t slot) {
    CardModel& model = card.model();
    TileHost tile(card, slot);
    for (std::uint32_t i = 1; i <= WRITES; ++i) {
        model.write(0x100 + 4 * slot, i);
        if (i % BRACKET_EVERY == 0) {
            tile.write(TDI_RUN_BREAK, 1);
            tile.read(TDI_STATUS);
            tile.write(TDI_RUN_BREAK, 0);
            tile.write(TDI_RESUME, 1);
        }
        if (i % CALL_EVERY == 0) {
            model.record_driver_call(DriverCall::Ioctl, {slot, i, 0, 0, 0, 0}, 0, 0);
        }
    }
}

TEST(CardConcurrency, TwoProcessesHammeringOneCardKeepEveryRecordAndCount) {
    Card card = make_card("tiles 2\ndefault supervisor state 1\nlog-capacity 1000000\n");
    // The parent's own access first, so that a child inherits its remembered pid and must not
    // record it.
    card.model().read(0x200);
    // Both children start when the gate's write end closes, so that their accesses overlap.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    auto after_gate = [&](std::uint32_t slot) {
        close(gate[1]);
        char byte = 0;
        [[maybe_unused]] const auto ended = read(gate[0], &byte, 1);
        hammer(card, slot);
    };
    const pid_t children[] = {in_child([&] { after_gate(0); }), in_child([&] { after_gate(1); })};
    close(gate[0]);
    close(gate[1]);
    for (const pid_t child : children) {
        ASSERT_TRUE(exited_cleanly(wait_within(child, std::chrono::seconds(120))));
    }

    const std::uint64_t total = 1 + 2 * ACCESSES_PER_PROCESS;
    EXPECT_EQ(card.counters().accesses, total);
    EXPECT_EQ(card.log_counts().accesses, total);
    ASSERT_EQ(card.accesses().size(), total);
    EXPECT_EQ(card.counters().stops, 2u * BRACKETS);
    EXPECT_EQ(card.counters().resumes, 2u * BRACKETS);
    EXPECT_EQ(card.counters().driver_calls, 2u * CALLS);
    ASSERT_EQ(card.driver_calls().size(), 2u * CALLS);

    // Every access recorded once, under the pid of the process that made it, in its order.
    // Tallied, so that a broken card reports a few lines, not a million.
    std::map<std::int32_t, std::uint64_t> per_process;
    std::uint32_t next_value[2] = {1, 1};
    std::uint64_t previous_time = 0;
    std::uint64_t out_of_time_order = 0;
    std::uint64_t out_of_sequence = 0;
    for (const AccessRecord& record : card.accesses()) {
        ++per_process[record.pid];
        out_of_time_order += record.time_ns < previous_time ? 1 : 0;
        previous_time = record.time_ns;
        for (std::uint32_t slot = 0; slot < 2; ++slot) {
            if (record.offset == 0x100 + 4 * slot && (record.flags & ACCESS_WRITE)) {
                const bool in_sequence =
                    record.pid == children[slot] && record.value == next_value[slot];
                out_of_sequence += in_sequence ? 0 : 1;
                next_value[slot] = record.value + 1;
            }
        }
    }
    EXPECT_EQ(out_of_time_order, 0u) << "records are in the order they happened";
    EXPECT_EQ(out_of_sequence, 0u) << "each process's writes appear once each, in its order";
    EXPECT_EQ(per_process[getpid()], 1u);
    EXPECT_EQ(per_process[children[0]], ACCESSES_PER_PROCESS);
    EXPECT_EQ(per_process[children[1]], ACCESSES_PER_PROCESS);
    EXPECT_EQ(per_process.size(), 3u);

    std::uint64_t next_call[2] = {CALL_EVERY, CALL_EVERY};
    std::uint64_t previous_index = 0;
    std::uint64_t calls_out_of_order = 0;
    for (const DriverCallRecord& call : card.driver_calls()) {
        const auto slot = static_cast<std::uint32_t>(call.args[0]);
        ASSERT_LT(slot, 2u);
        calls_out_of_order += call.pid == children[slot] && call.args[1] == next_call[slot] &&
                                      call.access_index >= previous_index
                                  ? 0
                                  : 1;
        next_call[slot] = call.args[1] + CALL_EVERY;
        previous_index = call.access_index;
    }
    EXPECT_EQ(calls_out_of_order, 0u);
    for (std::uint32_t slot = 0; slot < 2; ++slot) {
        EXPECT_EQ(card.model().peek(0x100 + 4 * slot), WRITES);
        EXPECT_EQ(card.context_state(slot, 0), STATE_RUNNING);
    }
    EXPECT_TRUE(card.check().empty());
    EXPECT_EQ(holder_thread(card.header().access_lock), 0);
    EXPECT_EQ(card.header().access_lock.takeovers, 0u);
}

// A child that takes the card's access lock and keeps it until it is killed; its pid once it
// holds the lock, or -1.
pid_t start_holder(Card& card) {
    int ready[2];
    if (pipe(ready) != 0) {
        return -1;
    }
    const pid_t holder = in_child([&] {
        const AccessLockHold hold(card.header().access_lock);
        [[maybe_unused]] const auto written = write(ready[1], "x", 1);
        pause();
    });
    char sign = 0;
    const bool holds = read(ready[0], &sign, 1) == 1;
    close(ready[0]);
    close(ready[1]);
    return holds ? holder : -1;
}

TEST(CardConcurrency, ALockWhoseHolderDiedIsTakenOver) {
    Card card = make_card("tiles 1\n");
    const pid_t holder = start_holder(card);
    ASSERT_GT(holder, 0);
    EXPECT_EQ(holder_thread(card.header().access_lock), holder);

    const pid_t waiter = in_child([&] { card.model().write(0x100, 7); });
    EXPECT_EQ(wait_within(waiter, std::chrono::milliseconds(300)), -1)
        << "a live holder is waited for";
    EXPECT_EQ(card.log_counts().accesses, 0u);

    // Killed and not yet reaped: the kernel released the lock as the holder ended.
    kill(holder, SIGKILL);
    EXPECT_TRUE(exited_cleanly(wait_within(waiter, std::chrono::seconds(10))));
    ASSERT_EQ(card.accesses().size(), 1u);
    EXPECT_EQ(card.accesses()[0].pid, waiter);
    EXPECT_EQ(card.model().peek(0x100), 7u);
    EXPECT_EQ(card.header().access_lock.takeovers, 1u);
    EXPECT_EQ(holder_thread(card.header().access_lock), 0);
    waitpid(holder, nullptr, 0);
}

// A holder killed and reaped before anyone waited, whose pid the system may have given to another
// process since: the kernel released the lock when the holder ended, so the next access takes
// it at once, whatever became of the pid.
TEST(CardConcurrency, ALockWhoseHolderEndedBeforeAnyoneWaitedIsTakenOver) {
    Card card = make_card("tiles 1\n");
    const pid_t holder = start_holder(card);
    ASSERT_GT(holder, 0);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(holder_thread(card.header().access_lock), holder) << "the dead holder's name stays";

    const pid_t waiter = in_child([&] { card.model().write(0x100, 7); });
    const int status = wait_within(waiter, std::chrono::seconds(10));
    if (status == -1) {
        kill(waiter, SIGKILL);
        waitpid(waiter, nullptr, 0);
    }
    EXPECT_TRUE(exited_cleanly(status)) << "the waiter took the lock over";
    EXPECT_EQ(card.header().access_lock.takeovers, 1u);
    EXPECT_EQ(holder_thread(card.header().access_lock), 0);
    EXPECT_EQ(card.model().peek(0x100), 7u);
}

TEST(CardConcurrency, AStallPausesWithoutHoldingTheCard) {
    Card card = make_card("tiles 1\ntile 0 stall status 1 600\n");
    const auto start = Clock::now();
    const pid_t staller = in_child([&] { card.model().read(debug_offset(0, TDI_STATUS)); });
    while (card.log_counts().accesses == 0 && Clock::now() - start < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(card.log_counts().accesses, 1u) << "the stalled read is recorded before its pause";
    const auto others = Clock::now();
    for (int i = 0; i < 20; ++i) {
        card.model().read(0x100);
    }
    EXPECT_LT(Clock::now() - others, std::chrono::milliseconds(300));
    EXPECT_EQ(wait_within(staller, std::chrono::milliseconds(0)), -1) << "still pausing";
    EXPECT_TRUE(exited_cleanly(wait_within(staller, std::chrono::seconds(10))));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(600));
}

TEST(CardConcurrency, TheInterruptGoesToTheProcessThatMadeTheNthAccess) {
    Card card = make_card("tiles 1\ninterrupt SIGUSR1 at 3\n");
    auto two_reads = [&] {
        card.model().read(0x100);
        card.model().read(0x104);
    };
    EXPECT_TRUE(exited_cleanly(wait_within(in_child(two_reads), std::chrono::seconds(10))));
    const pid_t second = in_child(two_reads);
    const int status = wait_within(second, std::chrono::seconds(10));
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGUSR1);
    ASSERT_EQ(card.accesses().size(), 3u) << "ended right after its first read, access 3";
    EXPECT_EQ(card.accesses()[2].pid, second);
    EXPECT_EQ(holder_thread(card.header().access_lock), 0)
        << "the signal is sent after the lock is let go";
    EXPECT_TRUE(exited_cleanly(wait_within(in_child(two_reads), std::chrono::seconds(10))))
        << "sent once";
}

// A stop signal as an interrupt fault stops the process after the Nth access, with the card's
// lock free, until it is continued; SIGCONT alone changes nothing.
TEST(CardConcurrency, StopSignalsStopTheProcessUntilItIsContinued) {
    for (const char* name : {"SIGSTOP", "SIGTSTP", "SIGTTIN", "SIGTTOU", "SIGCONT"}) {
        SCOPED_TRACE(name);
        Card card = make_card(std::string("tiles 1\ninterrupt ") + name + " at 2\n");
        const pid_t child = in_child([&] {
            // A group of its own whose parent is in another group of the session: never
            // orphaned, so the terminal stop signals are not discarded.
            setpgid(0, 0);
            for (std::uint32_t i = 0; i < 3; ++i) {
                card.model().read(0x100 + 4 * i);
            }
        });
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
        if (std::string_view(name) != "SIGCONT") {
            ASSERT_TRUE(WIFSTOPPED(status));
            EXPECT_EQ(WSTOPSIG(status), *signal_from_name(name));
            EXPECT_EQ(card.log_counts().accesses, 2u);
            EXPECT_EQ(holder_thread(card.header().access_lock), 0);
            card.model().read(0x200);  // the stopped process holds nothing
            kill(child, SIGCONT);
            ASSERT_EQ(waitpid(child, &status, 0), child);
        }
        EXPECT_TRUE(exited_cleanly(status));
        EXPECT_EQ(card.log_counts().accesses, std::string_view(name) == "SIGCONT" ? 3u : 4u);
    }
}

}  // namespace
}  // namespace vek_sim
