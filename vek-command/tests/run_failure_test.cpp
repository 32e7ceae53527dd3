// What a run's failure says and how the run ends by it: the report's top, the status, and the
// signal that ends an interrupted run, whichever step noticed the signal.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>

#include "vek_command/error_report.hpp"
#include "vek_command/run_failure.hpp"

namespace vek_command {
namespace {

using namespace std::chrono_literals;
using vek_driver::DriverError;
using vek_error::OsError;
using vek_session::Interrupted;
using vek_session::SessionError;
using Failure = RunFailure<DriverError, OutputError, Interrupted, SessionError>;

// One way a run can fail: the exact report that render_error_report gives for its top, the signal
// it carries (0 when none), and the status the run exits with.
struct FailureCase {
    const char* name;
    Failure failure;
    std::string report;
    int signal;
    int status;
};

// Each case builds its failure the way its step would, through of_session, of_write or an
// Interrupted directly, and must give the same three results.
TEST(RunFailure, ReportsAndEndsAsItsStepDecides) {
    // The driver's message for a missing device node; it leads the report when the session passes
    // the driver's error through.
    const std::string missing = "open VEK device: No such file or directory (os error 2)";
    const FailureCase cases[] = {
        {"a failed open, as the session gives it, reads as the driver's own",
         Failure::of_session(SessionError(
             SessionError::Driver{DriverError::io("open VEK device", OsError(ENOENT))})),
         "Error: " + missing + "\n\nCaused by:\n    No such file or directory (os error 2)\n", 0,
         1},
        {"a refused lock",
         Failure::of_session(
             SessionError(SessionError::Busy{"/dev/vek0", vek_session::StillLocked(2000ms)})),
         "Error: VEK device /dev/vek0 is in use by another run\n\nCaused by:\n"
         "    still locked after waiting 2 s\n",
         0, 1},
        {"a signal while waiting for the lock",
         Failure::of_session(SessionError(SessionError::Interrupted{Interrupted(SIGTERM)})),
         "Error: interrupted by SIGTERM\n", SIGTERM, 128 + SIGTERM},
        {"a signal between two queries", Interrupted(SIGRTMIN + 2),
         "Error: interrupted by SIGRTMIN+2\n", SIGRTMIN + 2, 128 + SIGRTMIN + 2},
        {"a closed pipe", Failure::of_write(OsError(EPIPE)),
         "Error: write report to standard output\n\nCaused by:\n    Broken pipe (os error 32)\n", 0,
         1},
        // No signal asked the run to stop: an interrupted write is a failed one.
        {"an interrupted write without a stop signal", Failure::of_write(OsError(EINTR)),
         "Error: write report to standard output\n\nCaused by:\n"
         "    Interrupted system call (os error 4)\n",
         0, 1},
    };
    // Every failure without a signal exits 1; an interrupted one exits 128 plus its signal, 143
    // for SIGTERM.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render_error_report(c.failure.top()), c.report);
        EXPECT_EQ(c.failure.interrupt_signal(), c.signal);
        EXPECT_EQ(c.failure.exit_status(), c.status);
    }
    // The failed open stays the driver's own error, not a session error wrapping it.
    EXPECT_TRUE(std::holds_alternative<DriverError>(cases[0].failure.value()));
}

}  // namespace
}  // namespace vek_command
