// vek-triage: every tile's condition of a VEK card in one run, without stopping anything unless
// asked to: a summary, a map of where the trouble lies, and output for scripts and monitoring.

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "vek_command/error_report.hpp"
#include "vek_command/output_stream.hpp"
#include "vek_command/run_ending.hpp"
#include "vek_session/signals.hpp"
#include "vek_triage/arguments.hpp"
#include "vek_triage/run.hpp"

namespace {

// Exit statuses besides 1 (a card could not be read, or the run failed), 2 (the command line was
// wrong) and death by the signal that asked the run to stop.
constexpr int NOTHING_FLAGGED = 0;
constexpr int FLAGGED = 3;
// Another run held a card: EX_TEMPFAIL, the conventional "try again later".
constexpr int CARD_BUSY = 75;
constexpr int CARD_FAILED = 1;
// A snapshot that cannot be read is bad input, as a bad command line is.
constexpr int BAD_INPUT = 2;

// The reader of standard output went away (vek-triage --json | head -1).
bool reader_left(const vek_triage::RunError& error) {
    const auto* output = std::get_if<vek_command::OutputError>(&error.value());
    return output != nullptr && output->source().code() == EPIPE;
}

}  // namespace

int main(int argc, char** argv) {
    vek_command::start_run();
    const auto arguments = vek_triage::Arguments::parse(argc, argv);

    vek_command::OutputStream out(STDOUT_FILENO);
    auto outcome = vek_triage::run(arguments, out, vek_triage::colour_wanted(STDOUT_FILENO),
                                   vek_command::tell_user);
    if (outcome) {
        if (auto flushed = out.flush(); !flushed) {
            outcome = std::unexpected(vek_triage::RunError::of_write(flushed.error()));
        }
    }
    // As the common tools do: the run ends quietly, by SIGPIPE, once every card is released.
    if (!outcome && reader_left(outcome.error())) {
        return vek_session::end_by_signal(SIGPIPE);
    }
    if (const auto failed = vek_command::finish_run(outcome, out)) {
        const bool bad_snapshot =
            !outcome && std::holds_alternative<vek_triage::SnapshotError>(outcome.error().value());
        return bad_snapshot ? BAD_INPUT : *failed;
    }
    // Each card that could not be read, reported as a run of that card alone would report it;
    // named by its device when the run read several.
    for (const auto& card : *outcome) {
        if (!card.reading) {
            const auto& failure = card.reading.error().top();
            if (outcome->size() > 1) {
                vek_command::write_error_report(vek_triage::CardError(card.device, failure));
            } else {
                vek_command::write_error_report(failure);
            }
        }
    }
    switch (vek_triage::verdict_of(*outcome)) {
        case vek_triage::Verdict::CardFailed:
            return CARD_FAILED;
        case vek_triage::Verdict::CardBusy:
            return CARD_BUSY;
        case vek_triage::Verdict::Flagged:
            return FLAGGED;
        case vek_triage::Verdict::NothingFlagged:
            break;
    }
    return NOTHING_FLAGGED;
}
