// The run's signals, each case in a child process of its own.

#include "vek_session/signals.hpp"

#include <fcntl.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "session_test_support.hpp"

namespace vek_session {
namespace {

using namespace test_support;

// Lists the signals whose default action ends the process, except SIGKILL, which cannot be caught.
// It adds every real-time signal from SIGRTMIN to SIGRTMAX inclusive; those bounds are only known
// at run time, hence the loop.
std::vector<int> terminating_signals() {
    std::vector<int> all = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                            SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT,
                            SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        all.push_back(signal);
    }
    return all;
}

// Each signal runs in a fresh child. Nothing may be pending right after installation (exit 1).
// After a signal is sent with kill, and then SIGUSR2 as well, pending_signal must still report the
// first one, so a later signal does not replace it (exit 2 otherwise).
TEST(Signals, EveryTerminatingSignalOnlyAsksTheRunToStop) {
    for (const int signal : terminating_signals()) {
        SCOPED_TRACE(signal_name(signal));
        const int status = run_in_child([signal] {
            install_signal_handlers();
            if (pending_signal() != 0) {
                return 1;
            }
            // Sent, not raised by the processor: even SIGSEGV waits.
            ::kill(::getpid(), signal);
            ::kill(::getpid(), SIGUSR2);
            return pending_signal() == signal ? 0 : 2;
        });
        EXPECT_TRUE(exited_with(status, 0)) << status;
    }
}

// A signal whose disposition is SIG_IGN before install_signal_handlers must record nothing when
// sent. SIGHUP's disposition must also still read back as SIG_IGN.
TEST(Signals, ASignalIgnoredAtStartStaysIgnored) {
    const int status = run_in_child([] {
        ::signal(SIGHUP, SIG_IGN);
        ::signal(SIGRTMIN, SIG_IGN);
        install_signal_handlers();
        ::kill(::getpid(), SIGHUP);
        ::kill(::getpid(), SIGRTMIN);
        struct sigaction now {};
        ::sigaction(SIGHUP, nullptr, &now);
        return pending_signal() == 0 && now.sa_handler == SIG_IGN ? 0 : 1;
    });
    EXPECT_TRUE(exited_with(status, 0)) << status;
}

// With SIGPIPE ignored, writing to a pipe whose read end is closed returns -1 with EPIPE instead
// of ending the child. It also records no stop request.
TEST(Signals, SigpipeIsIgnoredSoThatAClosedOutputIsAFailedWrite) {
    const int status = run_in_child([] {
        install_signal_handlers();
        int ends[2];
        if (::pipe(ends) != 0) {
            return 1;
        }
        ::close(ends[0]);
        const bool failed = ::write(ends[1], "x", 1) == -1 && errno == EPIPE;
        return failed && pending_signal() == 0 ? 0 : 2;
    });
    EXPECT_TRUE(exited_with(status, 0)) << status;
}

// end_by_signal must end the child by the very signal that was recorded. If it returned, the child
// would exit with that value and killed_by would fail.
TEST(Signals, TheRunEndsByTheSignalThatStoppedIt) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGSEGV, SIGRTMIN}) {
        SCOPED_TRACE(signal_name(signal));
        const int status = run_in_child([signal] {
            install_signal_handlers();
            ::kill(::getpid(), signal);
            return end_by_signal(pending_signal());
        });
        EXPECT_TRUE(killed_by(status, signal)) << status;
    }
}

// These faults come from the processor, not from kill. Each must end the child by its own signal
// before it returns 0. The int3 and ud2 instructions are x86 ones.
TEST(Signals, AFaultOfTheProcessorIsNotDeferred) {
    // Each ends the process as it would without the handlers; the child never reaches its end.
    struct Fault {
        const char* name;
        int signal;
        void (*cause)();
    };
    const Fault faults[] = {
        {"null pointer", SIGSEGV,
         [] {
             // Both the pointer and the pointee are volatile, so the compiler keeps the store
             // through null.
             volatile int* volatile nowhere = nullptr;
             *nowhere = 1;
         }},
        {"breakpoint", SIGTRAP, [] { asm volatile("int3"); }},
        {"undefined instruction", SIGILL, [] { asm volatile("ud2"); }},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        const int status = run_in_child([&fault] {
            install_signal_handlers();
            fault.cause();
            return 0;
        });
        // Under AddressSanitizer only the weaker check holds, so a clean exit is all that is ruled
        // out.
        EXPECT_FALSE(exited_with(status, 0)) << status;
#ifndef __SANITIZE_ADDRESS__
        // (A sanitizer takes SIGSEGV itself, reports and exits.)
        EXPECT_TRUE(killed_by(status, fault.signal)) << status;
#endif
    }
}

// The child fills a pipe nobody reads, makes it blocking again and tells the parent through
// report. It then blocks in write. The parent sends SIGTERM, and the write must fail with EINTR
// rather than resume, with SIGTERM recorded.
TEST(Signals, ABlockedWriteIsInterruptedSoThatTheRunCanEnd) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = start_child([&] {
        install_signal_handlers();
        int full[2];
        if (::pipe(full) != 0) {
            return 1;
        }
        // Fill the pipe, then block on it: nobody reads.
        ::fcntl(full[1], F_SETFL, O_NONBLOCK);
        const char block[4096] = {};
        // The loop ends once the pipe is full, when the non-blocking write returns -1.
        while (::write(full[1], block, sizeof block) > 0) {
        }
        ::fcntl(full[1], F_SETFL, 0);
        [[maybe_unused]] const auto ready = ::write(report[1], "w", 1);
        const bool interrupted = ::write(full[1], block, sizeof block) == -1 && errno == EINTR;
        return interrupted && pending_signal() == SIGTERM ? 0 : 2;
    });
    char ready = 0;
    ASSERT_EQ(::read(report[0], &ready, 1), 1);
    // This pause gives the child time to enter the blocking write after it reported.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(child, SIGTERM);
    // If the write is never interrupted, the child is killed after 5 seconds and the test fails.
    EXPECT_TRUE(exited_with(wait_for_child(child, std::chrono::seconds(5)), 0));
    ::close(report[0]);
    ::close(report[1]);
}

// A child that asks itself to stop while its record holds a context (or not), then lets go.
struct StopCase {
    // signal is one of SIGTSTP, SIGTTIN or SIGTTOU. held says whether the record holds a context
    // when the stop arrives.
    const char* name;
    int signal;
    bool held;
};

// Outside a bracket the child must stop inside raise, before writing "a". Inside a bracket the
// stop waits until perform_deferred_stop, after held is cleared, so the parent finds exactly "a"
// while the child is stopped. "b" is never there yet, because perform_deferred_stop is where that
// stop happens.
TEST(Signals, AStopRequestWaitsUntilNoContextIsHeld) {
    const StopCase cases[] = {
        {"Ctrl-Z outside a bracket", SIGTSTP, false},
        {"Ctrl-Z inside a bracket", SIGTSTP, true},
        {"background read inside a bracket", SIGTTIN, true},
        {"background write outside a bracket", SIGTTOU, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int steps[2];
        ASSERT_EQ(::pipe(steps), 0);
        const pid_t child = start_child([&] {
            install_signal_handlers();
            vek_driver::BracketRecord record{};
            record.held = c.held ? vek_driver::BracketRecord::CONTEXT_HELD : 0;
            defer_stops_while_held(&record);
            ::raise(c.signal);
            [[maybe_unused]] auto a = ::write(steps[1], "a", 1);  // after the request
            record.held = 0;
            perform_deferred_stop();
            [[maybe_unused]] auto b = ::write(steps[1], "b", 1);  // after the checkpoint
            return 0;
        });
        ::close(steps[1]);
        // Stopped, and with what written by then?
        const int stopped = wait_for_child(child, std::chrono::seconds(5), WUNTRACED);
        ASSERT_TRUE(WIFSTOPPED(stopped)) << stopped;
        EXPECT_EQ(WSTOPSIG(stopped), c.signal);
        ::fcntl(steps[0], F_SETFL, O_NONBLOCK);
        char written[4] = {};
        // Being non-blocking, read returns -1 when nothing was written; that case counts as an
        // empty string.
        const auto before = ::read(steps[0], written, sizeof written);
        EXPECT_EQ(std::string(written, before > 0 ? static_cast<std::size_t>(before) : 0),
                  c.held ? "a" : "");
        ::kill(child, SIGCONT);
        EXPECT_TRUE(exited_with(wait_for_child(child), 0));
        ::close(steps[0]);
    }
}

// SIGIO is expected as SIGPOLL, which shares its number on Linux. Real-time signals are named
// relative to SIGRTMIN, SIGRTMAX by its own name, and an unknown number as "signal N".
TEST(Signals, SignalNames) {
    const std::pair<int, const char*> names[] = {
        {SIGINT, "SIGINT"},     {SIGTERM, "SIGTERM"},         {SIGHUP, "SIGHUP"},
        {SIGQUIT, "SIGQUIT"},   {SIGSTKFLT, "SIGSTKFLT"},     {SIGIO, "SIGPOLL"},
        {SIGRTMIN, "SIGRTMIN"}, {SIGRTMIN + 3, "SIGRTMIN+3"}, {SIGRTMAX, "SIGRTMAX"},
        {99, "signal 99"},
    };
    for (const auto& [signal, name] : names) {
        EXPECT_EQ(signal_name(signal), name);
    }
}

}  // namespace
}  // namespace vek_session
