#include "vek_session/signals.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace vek_session {

namespace {

// Catchable, and ending the process by default. The realtime signals come on top.
constexpr int TERMINATING_SIGNALS[] = {
    SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
    SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT,
    SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
};
constexpr int STOP_REQUESTS[] = {SIGTSTP, SIGTTIN, SIGTTOU};

std::atomic<int> first_signal{0};
std::atomic<int> deferred_stop{0};
std::atomic<const vek_driver::BracketRecord*> watched_record{nullptr};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<const vek_driver::BracketRecord*>::is_always_lock_free);

// The actions found at installation, for faults the processor raises.
struct sigaction found_at_install[_NSIG];
// The signals whose handler is ours: a signal ignored at start is not one of them.
bool taken_over[_NSIG];

// Raised by the processor for the instruction that runs, when si_code is positive.
bool is_synchronous(int signal) {
    return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE ||
           signal == SIGTRAP || signal == SIGSYS;
}

bool bracket_held() {
    const vek_driver::BracketRecord* record = watched_record.load(std::memory_order_relaxed);
    return record != nullptr && record->held.load(std::memory_order_relaxed) != 0;
}

struct sigaction default_action() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    return action;
}

// Stops the process by the signal's default action, and takes the signal again once continued.
void stop_process(int signal) {
    const struct sigaction stop = default_action();
    struct sigaction ours {};
    sigaction(signal, &stop, &ours);
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigset_t before{};
    sigprocmask(SIG_UNBLOCK, &only, &before);
    raise(signal);  // returns once continued
    sigprocmask(SIG_SETMASK, &before, nullptr);
    sigaction(signal, &ours, nullptr);
}

extern "C" void on_terminating_signal(int signal, siginfo_t* info, void*) {
    const int saved_errno = errno;
    if (is_synchronous(signal) && info->si_code > 0) {
        // A genuine fault: the action found at installation (the default, or a sanitizer's)
        // takes it. A faulting instruction faults again when retried; a trap or a system call
        // the filter refused does not, so it is raised again.
        sigaction(signal, &found_at_install[signal], nullptr);
        if (signal == SIGTRAP || signal == SIGSYS) {
            raise(signal);
        }
    } else {
        int none = 0;
        first_signal.compare_exchange_strong(none, signal, std::memory_order_relaxed);
    }
    errno = saved_errno;
}

extern "C" void on_stop_request(int signal, siginfo_t*, void*) {
    const int saved_errno = errno;
    if (bracket_held()) {
        deferred_stop.store(signal, std::memory_order_relaxed);
    } else {
        // This stop answers one deferred earlier too: the user continues the run once.
        deferred_stop.store(0, std::memory_order_relaxed);
        stop_process(signal);
    }
    errno = saved_errno;
}

// Installs `handler` for `signal` unless the signal is ignored: one call installs it and gives
// the action found, which is put back when it ignores the signal. The caller blocks every
// signal meanwhile, so none reaches the handler of a signal that stays ignored (a pending
// signal whose action becomes SIG_IGN is dropped).
void take_over(int signal, void (*handler)(int, siginfo_t*, void*)) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    // No SA_RESTART: a blocked write returns EINTR. An alternate stack, when one is set up,
    // serves a stack overflow's fault.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    struct sigaction before {};
    if (sigaction(signal, &action, &before) != 0) {
        return;
    }
    if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_IGN) {
        sigaction(signal, &before, nullptr);
        return;
    }
    found_at_install[signal] = before;
    taken_over[signal] = true;
}

// The terminating signals whose handler is ours (an ignored one stays ignored, and a blocked
// ignored signal would wait in the kernel as if it had asked the run to stop).
sigset_t terminating_signals_taken_over() {
    sigset_t set{};
    sigemptyset(&set);
    for (int signal = 1; signal < _NSIG; ++signal) {
        if (taken_over[signal] && signal != SIGTSTP && signal != SIGTTIN && signal != SIGTTOU) {
            sigaddset(&set, signal);
        }
    }
    return set;
}

}  // namespace

void install_signal_handlers() noexcept {
    sigset_t all{};
    sigfillset(&all);
    sigset_t before{};
    sigprocmask(SIG_BLOCK, &all, &before);
    for (const int signal : TERMINATING_SIGNALS) {
        take_over(signal, on_terminating_signal);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        take_over(signal, on_terminating_signal);
    }
    for (const int signal : STOP_REQUESTS) {
        take_over(signal, on_stop_request);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

int block_stop_signals() noexcept {
    const sigset_t terminating = terminating_signals_taken_over();
    sigprocmask(SIG_BLOCK, &terminating, nullptr);
    if (const int noted = pending_signal(); noted != 0) {
        return noted;
    }
    // One that arrived after the handlers' last chance waits in the kernel.
    sigset_t waiting{};
    sigpending(&waiting);
    for (int signal = 1; signal < _NSIG; ++signal) {
        if (sigismember(&terminating, signal) == 1 && sigismember(&waiting, signal) == 1) {
            return signal;
        }
    }
    return 0;
}

void unblock_stop_signals() noexcept {
    const sigset_t terminating = terminating_signals_taken_over();
    sigprocmask(SIG_UNBLOCK, &terminating, nullptr);
}

void defer_stops_while_held(const vek_driver::BracketRecord* record) noexcept {
    watched_record.store(record, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

int pending_signal() noexcept {
    return first_signal.load(std::memory_order_relaxed);
}

std::string Interrupted::message() const {
    return fmt::format("interrupted by {}", signal_name(signal_));
}

std::string Interrupted::debug() const {
    return fmt::format("Interrupted({})", signal_);
}

std::optional<Interrupted> checkpoint() noexcept {
    perform_deferred_stop();
    if (const int signal = pending_signal(); signal != 0) {
        return Interrupted(signal);
    }
    return std::nullopt;
}

int interrupting_signal(int error_code) noexcept {
    return error_code == EINTR ? pending_signal() : 0;
}

bool call_again(int error_code) noexcept {
    return error_code == EINTR && pending_signal() == 0;
}

void perform_deferred_stop() noexcept {
    if (deferred_stop.load(std::memory_order_relaxed) == 0) {
        return;
    }
    if (const int signal = deferred_stop.exchange(0, std::memory_order_relaxed); signal != 0) {
        stop_process(signal);
    }
}

int end_by_signal(int signal) noexcept {
    const struct sigaction action = default_action();
    sigaction(signal, &action, nullptr);
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    return 128 + signal;
}

std::string signal_name(int signal) {
    if (signal == SIGRTMIN || signal == SIGRTMAX) {
        return signal == SIGRTMIN ? "SIGRTMIN" : "SIGRTMAX";
    }
    if (signal > SIGRTMIN && signal < SIGRTMAX) {
        return fmt::format("SIGRTMIN+{}", signal - SIGRTMIN);
    }
    if (const char* abbreviation = sigabbrev_np(signal); abbreviation != nullptr) {
        return fmt::format("SIG{}", abbreviation);
    }
    return fmt::format("signal {}", signal);
}

}  // namespace vek_session
