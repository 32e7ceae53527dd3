#pragma once

// Starting a program and waiting for its end: the fork, exec and wait that run_process and the
// vek-sim runner share.

#include <sys/types.h>

#include <cstdint>
#include <expected>

namespace vek_sim {

// What runs in the child between fork and exec, for example to set up its standard
// descriptors or its signal dispositions. Only async-signal-safe calls are allowed there.
struct ChildSetup {
    void (*run)(const void* context) = nullptr;
    const void* context = nullptr;
};

struct SpawnFailure {
    enum class Step : std::uint8_t { Pipe, Fork, Exec };
    Step step;
    int error;  // errno
};

// Starts argv[0] (looked up in PATH unless it holds a '/') with the NULL-terminated `argv`, and
// with `envp`, or this process's environment when `envp` is null, once `setup` ran in the child.
// Returns when the program runs, with its pid, or when it could not be started; a child whose
// exec failed has already been waited for.
std::expected<pid_t, SpawnFailure> spawn_program(char* const* argv, char* const* envp,
                                                 ChildSetup setup = {});

// Waits for the child `pid` to end, through interruptions by signals; gives its wait status.
int wait_for_exit(pid_t pid);

}  // namespace vek_sim
