// How the one writer of standard output and standard error treats a signal that asked the run to
// stop: report lines stop before a write that may block, an error report still goes out.

#include "vek_command/standard_streams.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "vek_session/signals.hpp"

namespace vek_command {
namespace {

struct WriteCase {
    const char* name;
    bool stop_requested;
    StopRequest stop;
    int expected_errno;  // 0: written whole
};

// In a child, so that the handlers and the pending signal stay there: writes "report" to a pipe
// and exits 0 when the outcome and the bytes in the pipe are the expected ones.
int write_in_child(const WriteCase& c) {
    const pid_t child = ::fork();
    if (child == 0) {
        int ends[2];
        if (::pipe(ends) != 0) {
            ::_exit(3);
        }
        vek_session::install_signal_handlers();
        if (c.stop_requested) {
            ::kill(::getpid(), SIGTERM);
        }
        const auto written = write_all(ends[1], "report", c.stop);
        const int got = written ? 0 : written.error().code();
        char buffer[16];
        ::close(ends[1]);
        const ssize_t taken = ::read(ends[0], buffer, sizeof buffer);
        const std::string bytes(buffer, taken > 0 ? static_cast<std::size_t>(taken) : 0);
        const bool whole = bytes == "report";
        ::_exit(got == c.expected_errno && whole == (c.expected_errno == 0) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

TEST(StandardStreams, AStopRequestHoldsBackReportLinesButNotAnErrorReport) {
    const WriteCase cases[] = {
        {"report lines, no signal", false, StopRequest::Heeded, 0},
        {"report lines once a signal asked the run to stop", true, StopRequest::Heeded, EINTR},
        {"an error report once a signal asked the run to stop", true, StopRequest::Ignored, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int status = write_in_child(c);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

TEST(StandardStreams, AClosedReaderIsAFailedWrite) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    const auto previous = ::signal(SIGPIPE, SIG_IGN);
    const auto written = write_all(ends[1], "report", StopRequest::Ignored);
    ::signal(SIGPIPE, previous);
    ::close(ends[1]);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code(), EPIPE);
}

}  // namespace
}  // namespace vek_command
