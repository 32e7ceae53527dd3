/*
 * Forks and execs a program, and learns in the parent whether the exec worked through a
 * close-on-exec pipe. The child writes errno to that pipe only when exec returns. The parent reads
 * until a successful exec or the child's exit closes the write end. A full errno value means the
 * exec failed; that child is reaped before the failure is returned.
 */
#include "vek_sim/spawn.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace vek_sim {

std::expected<pid_t, SpawnFailure> spawn_program(char* const* argv, char* const* envp,
                                                 ChildSetup setup) {
    // The child writes exec's errno here; a successful exec closes it (O_CLOEXEC) unwritten.
    int exec_report[2];
    if (pipe2(exec_report, O_CLOEXEC) != 0) {
        return std::unexpected(SpawnFailure{SpawnFailure::Step::Pipe, errno});
    }
    const pid_t pid = fork();
    if (pid == 0) {
        if (setup.run != nullptr) {
            setup.run(setup.context);
        }
        if (envp != nullptr) {
            execvpe(argv[0], argv, envp);
        } else {
            execvp(argv[0], argv);
        }
        const int error = errno;
        [[maybe_unused]] const auto written = write(exec_report[1], &error, sizeof error);
        _exit(127);
    }
    // errno is saved at once, before close can change it.
    const int fork_error = errno;
    // The parent closes its write end; otherwise the read below would never see end of file after
    // a successful exec.
    close(exec_report[1]);
    if (pid < 0) {
        close(exec_report[0]);
        return std::unexpected(SpawnFailure{SpawnFailure::Step::Fork, fork_error});
    }
    int exec_error = 0;
    ssize_t got = 0;
    do {
        got = read(exec_report[0], &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    close(exec_report[0]);
    // Reading zero bytes means the exec succeeded, since the pipe closed without anything written;
    // the pid is returned.
    if (got == static_cast<ssize_t>(sizeof exec_error)) {
        wait_for_exit(pid);
        return std::unexpected(SpawnFailure{SpawnFailure::Step::Exec, exec_error});
    }
    return pid;
}

int wait_for_exit(pid_t pid) {
    int status = 0;
    // A wait interrupted by a signal is retried; any other error returns a status of 0.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace vek_sim
