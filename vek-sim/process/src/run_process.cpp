/*
 * Runs a program with pipes on its standard input, output and error, and collects what it prints.
 * A single poll loop feeds the input, drains both outputs, sends the delayed signal, and kills the
 * child when the timeout passes. Once both output pipes have reached end of file, the child is
 * reaped and its exit status or signal is recorded. SIGPIPE is held blocked during the loop, and
 * any SIGPIPE the loop raised is consumed before the old signal mask comes back.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "vek_sim/process.hpp"
#include "vek_sim/spawn.hpp"

extern char** environ;

namespace vek_sim {
namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
    int read = -1;
    int write = -1;
};

void close_fd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// Copies this process's environment, leaves out every name that the request sets, and then appends
// the request's pairs, so each request entry replaces the inherited one instead of adding a
// duplicate. An inherited entry that has no '=' uses its whole text as the name.
std::vector<std::string> child_environment(const ProcessRequest& request) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& [key, value] : request.environment) {
            replaced = replaced || key == name;
        }
        if (!replaced) {
            entries.emplace_back(text);
        }
    }
    for (const auto& [key, value] : request.environment) {
        entries.push_back(key + "=" + value);
    }
    return entries;
}

// Builds the null-terminated array that exec takes, holding pointers into the strings themselves;
// it is valid only while those strings live and are not resized.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

// The child's ends of the pipes; input -1 for /dev/null.
struct StandardStreams {
    int input;
    int output;
    int error;
};

// Runs in the child: only async-signal-safe calls.
void connect_standard_streams(const void* context) {
    const auto& streams = *static_cast<const StandardStreams*>(context);
    // A shell starts a background job with SIGINT and SIGQUIT ignored, and a program keeps what
    // it finds ignored: the child starts from their default actions. (SIGHUP stays as it is, for
    // the runs that check that a caller's nohup is kept.)
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigaction(SIGINT, &default_action, nullptr);
    sigaction(SIGQUIT, &default_action, nullptr);
    // The pipe ends carry O_CLOEXEC, so exec closes them. The copies that dup2 makes on
    // descriptors 0 to 2 do not have that flag, so only those copies reach the program.
    const int input = streams.input >= 0 ? streams.input : open("/dev/null", O_RDONLY);
    dup2(input, STDIN_FILENO);
    dup2(streams.output, STDOUT_FILENO);
    dup2(streams.error, STDERR_FILENO);
}

std::string start_failure(const std::string& program, const SpawnFailure& failure) {
    switch (failure.step) {
        case SpawnFailure::Step::Pipe:
            return fmt::format("cannot create a pipe: {}", std::strerror(failure.error));
        case SpawnFailure::Step::Fork:
            return fmt::format("cannot start {}: {}", program, std::strerror(failure.error));
        case SpawnFailure::Step::Exec:
            return fmt::format("cannot run {}: {}", program, std::strerror(failure.error));
    }
    // This line is reached only when the step holds a value outside the enum.
    return {};
}

int milliseconds_until(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Adds one millisecond so that poll does not wake just before the point and go around again
    // without waiting. For example, 2.4 ms left truncates to 2, so poll waits 3. A point that has
    // already passed gives 0.
    return left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
}

}  // namespace

std::expected<ProcessResult, std::string> run_process(const ProcessRequest& request) {
    if (request.argv.empty()) {
        return std::unexpected("no program to run");
    }
    // The strings are copied because exec needs non-const char pointers into storage that this
    // function owns.
    std::vector<std::string> argv_texts = request.argv;
    std::vector<std::string> environment_texts = child_environment(request);
    const std::vector<char*> argv = pointers(argv_texts);
    const std::vector<char*> envp = pointers(environment_texts);

    Pipe in, out, err;
    for (Pipe* p : {&in, &out, &err}) {
        int fds[2];
        // O_CLOEXEC keeps every pipe end out of the exec'd program; the child gets only the dup2
        // copies.
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return std::unexpected(fmt::format("cannot create a pipe: {}", std::strerror(errno)));
        }
        *p = Pipe{fds[0], fds[1]};
    }
    const StandardStreams streams{request.input ? in.read : -1, out.write, err.write};
    const auto pid =
        spawn_program(argv.data(), envp.data(), ChildSetup{connect_standard_streams, &streams});
    // The parent closes the child's ends here. Otherwise its own write ends would keep out and err
    // open, read would never return 0, and the loop would not end.
    for (int* fd : {&in.read, &out.write, &err.write}) {
        close_fd(*fd);
    }
    if (!pid) {
        for (int* fd : {&in.write, &out.read, &err.read}) {
            close_fd(*fd);
        }
        return std::unexpected(start_failure(request.argv[0], pid.error()));
    }
    // With no input, the write end is useless, and the child reads /dev/null instead.
    if (!request.input) {
        close_fd(in.write);
    }

    // A child that stops reading its input must not end this process with SIGPIPE: the signal
    // is held blocked while writing and taken off again afterwards.
    sigset_t pipe_signal{};
    sigset_t previous_mask{};
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t pending{};
    sigpending(&pending);
    // Records whether a SIGPIPE was already pending before the block. The drain after the loop
    // only runs when none was, so a pending signal that did not come from this loop is never
    // thrown away.
    const bool pipe_was_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous_mask);

    ProcessResult result;
    const std::string input = request.input.value_or("");
    std::size_t written = 0;
    const auto start = Clock::now();
    const std::optional<Clock::time_point> deadline =
        request.timeout ? std::optional(start + *request.timeout) : std::nullopt;
    std::optional<Clock::time_point> signal_at =
        request.send_signal ? std::optional(start + request.send_signal->after) : std::nullopt;
    char buffer[65536];
    // The loop runs until both output streams reach end of file or fail. Input is written along
    // the way and closed once it has all been written.
    while (out.read >= 0 || err.read >= 0) {
        if (in.write >= 0 && written == input.size()) {
            close_fd(in.write);
        }
        // poll ignores entries whose descriptor is -1, so a stream that has been closed drops out
        // without the array being rebuilt.
        pollfd fds[3] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}, {in.write, POLLOUT, 0}};
        int wait_ms = -1;
        // With neither a deadline nor a signal time, wait_ms stays -1 and poll blocks until there
        // is activity. Otherwise poll waits for the nearer point. For example, a 5000 ms timeout
        // with a signal after 200 ms gives a first wait of about 201 ms.
        for (const auto& point : {deadline, signal_at}) {
            if (point) {
                const int ms = milliseconds_until(*point);
                wait_ms = wait_ms < 0 ? ms : std::min(wait_ms, ms);
            }
        }
        // EINTR goes on to the time checks and then around the loop again; any other poll error
        // leaves the loop.
        if (poll(fds, 3, wait_ms) < 0 && errno != EINTR) {
            break;
        }
        if (signal_at && Clock::now() >= *signal_at) {
            kill(*pid, request.send_signal->signal);
            signal_at.reset();
        }
        // timed_out keeps SIGKILL from being sent twice. The loop then goes on until the dead
        // child's pipes reach end of file.
        if (deadline && Clock::now() >= *deadline && !result.timed_out) {
            kill(*pid, SIGKILL);
            result.timed_out = true;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP or POLLERR with no data left makes read return 0 or fail, and that closes
            // the stream.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
                if (got > 0) {
                    (i == 0 ? result.out : result.err)
                        .append(buffer, static_cast<std::size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    // End of file or a real error closes the stream; EINTR leaves it open so the
                    // read is tried again on the next round.
                    close_fd(i == 0 ? out.read : err.read);
                }
            }
        }
        if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            // Writes only as much as the pipe takes now; written moves forward, and the rest goes
            // out on later rounds.
            const ssize_t put = write(in.write, input.data() + written, input.size() - written);
            if (put > 0) {
                written += static_cast<std::size_t>(put);
            } else if (errno != EINTR && errno != EAGAIN) {
                close_fd(in.write);
            }
        }
    }
    // The input may still be open if the loop ended on a poll error.
    close_fd(in.write);
    if (!pipe_was_pending) {
        const timespec no_wait{};
        // A zero timeout takes each SIGPIPE that the writes left pending, so restoring the mask
        // does not deliver one to this process.
        while (sigtimedwait(&pipe_signal, nullptr, &no_wait) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    // The child is waited for only after its output has closed; a status that is neither an exit
    // nor a signal leaves both fields empty.
    const int status = wait_for_exit(*pid);
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

}  // namespace vek_sim
