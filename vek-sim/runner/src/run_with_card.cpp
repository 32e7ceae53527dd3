#include "run_with_card.hpp"

#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "vek_sim/preload_environment.hpp"
#include "vek_sim/spawn.hpp"

namespace vek_sim {
namespace {

constexpr int FORWARDED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t child_pid = 0;

// A signal the terminal generated reached the whole foreground process group, the command
// included: passing it on as well would deliver it twice. Only signals sent by a process are
// forwarded.
void forward_signal(int signal, siginfo_t* info, void*) {
    if (child_pid > 0 && info->si_code != SI_KERNEL) {
        const int saved_errno = errno;
        kill(child_pid, signal);
        errno = saved_errno;
    }
}

// What the child needs to start as this process was started: the dispositions the forwarded
// signals had before forwarding began, and the mask.
struct CallerSignals {
    struct sigaction actions[std::size(FORWARDED_SIGNALS)];
    sigset_t mask;
};

// Runs in the child before exec: a signal the caller ignored stays ignored (as under nohup), the
// others get their default action back, and the mask is the caller's.
void restore_signals(const void* context) {
    const auto& caller = *static_cast<const CallerSignals*>(context);
    for (std::size_t i = 0; i < std::size(FORWARDED_SIGNALS); ++i) {
        sigaction(FORWARDED_SIGNALS[i], &caller.actions[i], nullptr);
    }
    sigprocmask(SIG_SETMASK, &caller.mask, nullptr);
}

std::string appended(const char* existing, const std::string& item, char separator) {
    if (existing == nullptr || *existing == '\0') {
        return item;
    }
    return std::string(existing) + separator + item;
}

void prepare_environment(const CardEnvironment& environment) {
    // Appended, so that a sanitizer runtime preloaded by the caller stays first.
    const std::string preload =
        appended(std::getenv("LD_PRELOAD"), environment.preload_library, ':');
    // A program built with AddressSanitizer refuses to start when its runtime is not the first
    // library; the stand-in comes before it.
    const std::string asan = appended(std::getenv("ASAN_OPTIONS"), "verify_asan_link_order=0", ':');
    setenv("LD_PRELOAD", preload.c_str(), 1);
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
    setenv(STATE_FILE_VARIABLE, environment.state_file.c_str(), 1);
    setenv(NODE_VARIABLE, environment.node.c_str(), 1);
}

}  // namespace

std::expected<int, std::string> run_with_card(const std::vector<std::string>& command,
                                              const CardEnvironment& environment) {
    prepare_environment(environment);
    std::vector<char*> argv;
    for (const std::string& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    sigset_t forwarded{};
    sigemptyset(&forwarded);
    for (const int signal : FORWARDED_SIGNALS) {
        sigaddset(&forwarded, signal);
    }
    CallerSignals caller{};
    // Blocked until the child's pid is known, so that no signal is lost in between.
    sigprocmask(SIG_BLOCK, &forwarded, &caller.mask);
    struct sigaction action {};
    action.sa_sigaction = forward_signal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(FORWARDED_SIGNALS); ++i) {
        struct sigaction& before = caller.actions[i];
        sigaction(FORWARDED_SIGNALS[i], nullptr, &before);
        // An ignored signal is not forwarded: the command inherits it ignored.
        if (before.sa_handler != SIG_IGN) {
            sigaction(FORWARDED_SIGNALS[i], &action, nullptr);
            before.sa_handler = SIG_DFL;  // a handler of this process means nothing after exec
            before.sa_flags = 0;
        }
    }

    const auto pid = spawn_program(argv.data(), nullptr, ChildSetup{restore_signals, &caller});
    if (pid) {
        child_pid = *pid;
    }
    sigprocmask(SIG_SETMASK, &caller.mask, nullptr);
    if (!pid) {
        const SpawnFailure& failure = pid.error();
        switch (failure.step) {
            case SpawnFailure::Step::Pipe:
                return std::unexpected(
                    fmt::format("cannot create a pipe: {}", std::strerror(failure.error)));
            case SpawnFailure::Step::Fork:
                return std::unexpected(
                    fmt::format("cannot start a process: {}", std::strerror(failure.error)));
            case SpawnFailure::Step::Exec:
                break;
        }
        fmt::print(stderr, "vek-sim: cannot run '{}': {}\n", command[0],
                   std::strerror(failure.error));
        return failure.error == ENOENT ? 127 : 126;
    }
    const int status = wait_for_exit(*pid);
    child_pid = 0;
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

}  // namespace vek_sim
