/*
 * Turns the outcome of dealing with a bracket that a killed run left open into a notice for the
 * user. A closed bracket is reported with the writes made to put the context back. A discarded
 * record is reported with what the card shows that differs from what that run left, and with the
 * statement that nothing was written. A record file that could not be kept gives a warning
 * carrying its problem's description.
 */
#include "vek_session/notice.hpp"

#include <fmt/format.h>

#include "vek_error/shown_text.hpp"
#include "vek_session/session_error.hpp"

namespace vek_session {

namespace {

using vek_driver::BracketRecord;
using vek_driver::BracketRecovery;

std::string bracket_of(const BracketRecovery& r) {
    return fmt::format("the context bracket that run {} left open on physical tile {} context {}",
                       r.pid, r.tile, r.context);
}

// Lists each write made, in a fixed order and joined by commas: a recovery that restored M
// register 0 and resumed the context gives "M register 0 put back (0x...), context resumed". With
// no writes it says so instead of giving an empty text.
std::string what_was_written(const BracketRecovery& r) {
    std::string done;
    const auto add = [&](std::string_view step) {
        if (!done.empty()) {
            done += ", ";
        }
        done += step;
    };
    if (r.restored_m0) {
        add(fmt::format("M register 0 put back (0x{:08x})", r.saved_m0));
    }
    if (r.restored_run_break) {
        add(fmt::format("TDI_RUN_BREAK put back (0x{:08x})", r.old_run_break));
    }
    if (r.resumed) {
        add("context resumed");
    }
    return done.empty() ? std::string("nothing needed writing") : done;
}

// What the card shows that the killed run did not leave there.
std::string mismatch(const BracketRecovery& r) {
    using Mismatch = BracketRecovery::Mismatch;
    switch (r.mismatch) {
        case Mismatch::NoSuchContext:
            return "the record names no tile and context of a card";
        case Mismatch::RunBreakChanged: {
            // While the record says the context was held, the value that run left in TDI_RUN_BREAK
            // is its stop request; otherwise it is the value the run found there, old_run_break.
            const bool held = (r.held & BracketRecord::CONTEXT_HELD) != 0;
            const std::uint32_t left = held ? r.stop_request : r.old_run_break;
            // When the record shows the run releasing and the two values differ, either one could
            // be what it left, so both are named.
            if (held && r.releasing && r.stop_request != r.old_run_break) {
                return fmt::format(
                    "TDI_RUN_BREAK is 0x{:08x}, not 0x{:08x} or 0x{:08x} as that run "
                    "left it",
                    r.run_break, r.stop_request, r.old_run_break);
            }
            return fmt::format("TDI_RUN_BREAK is 0x{:08x}, not 0x{:08x} as that run left it",
                               r.run_break, left);
        }
        case Mismatch::ContextNotStopped:
            return fmt::format("the context is in state {}, not stopped", r.state);
        case Mismatch::StateChanged:
            return fmt::format("the context is in state {}, not {} as that run found it", r.state,
                               r.initial_state);
        case Mismatch::None:
            break;
    }
    // Reached for Mismatch::None and for any value outside the enum.
    return "the card changed";
}

}  // namespace

Notice recovery_notice(const BracketRecovery& recovery) {
    if (recovery.outcome == BracketRecovery::Outcome::Closed) {
        return {
            Notice::Kind::BracketClosed,
            fmt::format("Note: closed {}: {}", bracket_of(recovery), what_was_written(recovery))};
    }
    return {Notice::Kind::BracketDiscarded,
            fmt::format("Note: discarded the record of {}: {}; nothing written",
                        bracket_of(recovery), mismatch(recovery))};
}

Notice record_not_kept_notice(const std::string& path, const RecordProblem& problem) {
    return {Notice::Kind::RecordNotKept,
            fmt::format("Warning: bracket record {} not kept ({}); a run killed inside a context "
                        "bracket cannot be repaired by the next run",
                        vek_error::shown_text(path), problem.describe())};
}

}  // namespace vek_session
