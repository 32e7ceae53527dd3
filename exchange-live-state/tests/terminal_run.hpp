#pragma once

// Runs the built exchange_live_state with its standard output and error on a pseudo-terminal of
// a given width, as a user at a terminal would, and keeps what the terminal received.

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace exchange_live_state::end_to_end {

struct TerminalRun {
    std::string screen;  // every byte the terminal received, unchanged
    int status = -1;     // the exit status, or 128 + the signal
};

// `argv` is the whole argument list, program name first; the program run is the built tool.
inline TerminalRun run_on_terminal(std::vector<std::string> argv, unsigned short columns) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = 24;
    int terminal = -1;
    int tool_side = -1;
    if (::openpty(&terminal, &tool_side, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return {};
    }
    // Raw, so that the bytes arrive as the tool wrote them (no carriage return added).
    termios modes{};
    ::tcgetattr(tool_side, &modes);
    ::cfmakeraw(&modes);
    ::tcsetattr(tool_side, TCSANOW, &modes);

    std::vector<char*> pointers;
    for (auto& argument : argv) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(terminal);
        ::dup2(tool_side, STDOUT_FILENO);
        ::dup2(tool_side, STDERR_FILENO);
        ::close(tool_side);
        ::execv(EXCHANGE_LIVE_STATE, pointers.data());
        ::_exit(127);
    }
    ::close(tool_side);
    TerminalRun run;
    char buffer[4096];
    while (true) {
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got > 0) {
            run.screen.append(buffer, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the tool has closed its side
        }
    }
    ::close(terminal);
    int wait_status = 0;
    if (child < 0 || ::waitpid(child, &wait_status, 0) != child) {
        ADD_FAILURE() << "cannot run " << EXCHANGE_LIVE_STATE;
        return run;
    }
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return run;
}

}  // namespace exchange_live_state::end_to_end
