// vek-triage: every tile's condition of a VEK card in one run, without stopping anything unless
// asked to: a summary, a map of where the trouble lies, and output for scripts and monitoring.

#include <unistd.h>

#include "vek_command/error_report.hpp"
#include "vek_command/output_stream.hpp"
#include "vek_command/run_ending.hpp"
#include "vek_triage/arguments.hpp"
#include "vek_triage/run.hpp"

namespace {

// Exit statuses besides 1 (the run failed), 2 (the command line was wrong) and death by the
// signal that asked the run to stop.
constexpr int NOTHING_FLAGGED = 0;
constexpr int FLAGGED = 3;
constexpr int BAD_INPUT = 2;

}  // namespace

int main(int argc, char** argv) {
    vek_command::start_run();
    const auto arguments = vek_triage::Arguments::parse(argc, argv);

    vek_command::OutputStream out(STDOUT_FILENO);
    auto outcome = vek_triage::run(arguments, out, vek_triage::colour_wanted(STDOUT_FILENO),
                                   vek_command::tell_user);
    if (const auto failed = vek_command::finish_run(outcome, out)) {
        // A snapshot that cannot be read is bad input, as a bad command line is.
        const bool bad_snapshot =
            !outcome && std::holds_alternative<vek_triage::SnapshotError>(outcome.error().value());
        return bad_snapshot ? BAD_INPUT : *failed;
    }
    return *outcome == vek_triage::Verdict::Flagged ? FLAGGED : NOTHING_FLAGGED;
}
