/*
 * Checks that recovery_notice turns a BracketRecovery into one line of text, and a kind that
 * matches the outcome. The helper found fills in fixed fields: tile 130, context 2, pid 4711, stop
 * request 0x5, saved M register 0 of 0xdead, old run break 0x1, state 1 and run break 0. Each case
 * changes only the fields that its sentence depends on. The expected texts show the numbers in
 * use: values print as 0x plus eight hex digits, and the values listed as "as that run left it"
 * depend on held and releasing.
 */
#include "vek_session/notice.hpp"

#include "session_test_support.hpp"

namespace vek_session {
namespace {

using vek_driver::BracketRecord;
using vek_driver::BracketRecovery;
using Outcome = BracketRecovery::Outcome;
using Mismatch = BracketRecovery::Mismatch;

// Only outcome, mismatch, held and releasing vary between calls. The restored flags and copied
// values keep their defaults, so a Closed result with none set lists nothing after its prefix.
BracketRecovery found(Outcome outcome, Mismatch mismatch, std::uint32_t held, bool releasing) {
    BracketRecovery r;
    r.outcome = outcome;
    r.mismatch = mismatch;
    r.tile = 130;
    r.context = 2;
    r.pid = 4711;
    r.held = held;
    r.releasing = releasing;
    r.initial_state = 1;
    r.old_run_break = 0x1;
    r.stop_request = 0x5;
    r.saved_m0 = 0xdead;
    r.state = 1;
    r.run_break = 0x0;
    return r;
}

TEST(Notice, SaysInOneLineWhatWasFoundAndDone) {
    constexpr std::uint32_t CONTEXT = BracketRecord::CONTEXT_HELD;
    constexpr std::uint32_t SCRATCH = BracketRecord::SCRATCH_HELD;
    // Common start of each Closed text, built from pid 4711, tile 130 and context 2.
    const std::string closed =
        "Note: closed the context bracket that run 4711 left open on "
        "physical tile 130 context 2: ";
    const std::string discarded =
        "Note: discarded the record of the context bracket that run 4711 "
        "left open on physical tile 130 context 2: ";
    auto all_put_back = found(Outcome::Closed, Mismatch::None, CONTEXT | SCRATCH, false);
    // All three restored flags set give all three clauses, in a fixed order. The run break clause
    // shows old_run_break (0x00000001), not the current 0.
    all_put_back.restored_m0 = all_put_back.restored_run_break = all_put_back.resumed = true;
    auto run_break_only = found(Outcome::Closed, Mismatch::None, CONTEXT, false);
    run_break_only.restored_run_break = true;
    // initial_state 2 against state 1 gives "not 2 as that run found it". With ContextNotStopped,
    // the text names only the current state.
    auto state_changed = found(Outcome::Discarded, Mismatch::StateChanged, SCRATCH, false);
    state_changed.initial_state = 2;
    auto scratch_changed = found(Outcome::Discarded, Mismatch::ScratchChanged, SCRATCH, false);
    scratch_changed.copied_known = true;
    // copied_m0 (0xf00d) differs from saved_m0 (0xdead), so both appear as values that run left.
    // The copy set to 0xdead below lists 0xdead only once.
    scratch_changed.copied_m0 = 0xf00d;
    scratch_changed.m0 = 0x5555;
    auto scratch_changed_copy_alike = scratch_changed;
    scratch_changed_copy_alike.copied_m0 = 0xdead;
    // With CONTEXT held, the expected run break is stop_request 0x5, and 0x1 is added when
    // releasing. With only SCRATCH held, it is old_run_break 0x1.
    const std::pair<BracketRecovery, std::string> cases[] = {
        {all_put_back, closed + "M register 0 put back (0x0000dead), TDI_RUN_BREAK put back "
                                "(0x00000001), context resumed"},
        {run_break_only, closed + "TDI_RUN_BREAK put back (0x00000001)"},
        {found(Outcome::Discarded, Mismatch::RunBreakChanged, CONTEXT, false),
         discarded + "TDI_RUN_BREAK is 0x00000000, not 0x00000005 as that run left it; nothing "
                     "written"},
        {found(Outcome::Discarded, Mismatch::RunBreakChanged, CONTEXT, true),
         discarded + "TDI_RUN_BREAK is 0x00000000, not 0x00000005 or 0x00000001 as that run left "
                     "it; nothing written"},
        {found(Outcome::Discarded, Mismatch::RunBreakChanged, SCRATCH, false),
         discarded + "TDI_RUN_BREAK is 0x00000000, not 0x00000001 as that run left it; nothing "
                     "written"},
        {found(Outcome::Discarded, Mismatch::ContextNotStopped, CONTEXT, true),
         discarded + "the context is in state 1, not stopped; nothing written"},
        {state_changed,
         discarded + "the context is in state 1, not 2 as that run found it; nothing written"},
        {found(Outcome::Discarded, Mismatch::NoSuchContext, CONTEXT, false),
         discarded + "the record names no tile and context of a card; nothing written"},
        {scratch_changed, discarded + "M register 0 is 0x00005555, not 0x0000dead or 0x0000f00d "
                                      "as that run left it; nothing written"},
        {scratch_changed_copy_alike,
         discarded + "M register 0 is 0x00005555, not 0x0000dead as that run left it; nothing "
                     "written"},
        {found(Outcome::Discarded, Mismatch::OtherBoot, CONTEXT, false),
         discarded + "it was written before the system last started; nothing written"},
        {found(Outcome::Discarded, Mismatch::OtherNode, CONTEXT, false),
         discarded + "the device node is not the one that run opened (the card was reloaded "
                     "since, or is another); nothing written"},
    };
    for (const auto& [recovery, text] : cases) {
        const Notice notice = recovery_notice(recovery);
        EXPECT_EQ(notice.text, text);
        EXPECT_EQ(notice.kind, recovery.outcome == Outcome::Closed
                                   ? Notice::Kind::BracketClosed
                                   : Notice::Kind::BracketDiscarded);
        // Any newline would split the notice, so each text must be one line.
        EXPECT_EQ(notice.text.find('\n'), std::string::npos);
    }
}

}  // namespace
}  // namespace vek_session
