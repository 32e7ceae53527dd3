#include "run_judgement.hpp"

#include <fmt/format.h>

#include "card_expectations.hpp"
#include "kind_judgements.hpp"
#include "process_judgement.hpp"

namespace exchange_live_state::fault_runs {

namespace {

// The signal only sets a flag that the tool reads before each query, so the query in hand may
// finish but no other may start: every access after the signal is on the tile of the access that
// raised it.
void judge_signal_timing(const GeneratedRun::Interrupt& interrupt, const vek_sim::Card& card,
                         ProcessJudgement::Ending ending, std::vector<std::string>& problems) {
    if (card.header().interrupt.sent == 0) {
        if (ending == ProcessJudgement::Ending::Interrupted) {
            problems.push_back("interrupted, but the card never sent the signal");
        }
        return;
    }
    // Sent at an access of the run, so before its end: whatever happened after, the run ends by
    // it, also when it came in the last query or with a failure's report.
    if (ending != ProcessJudgement::Ending::Interrupted) {
        problems.push_back(
            fmt::format("the card sent {} at access {}, but the run did not end by it",
                        interrupt.name, interrupt.at_access));
    }
    const auto accesses = card.accesses();
    const std::uint64_t at = interrupt.at_access;
    if (at == 0 || at > accesses.size()) {
        return;  // the log cannot tell
    }
    const std::uint16_t tile = accesses[at - 1].tile;
    for (std::size_t i = at; i < accesses.size(); ++i) {
        if (accesses[i].tile != tile) {
            problems.push_back(
                fmt::format("the tool went on after the signal at access {} on tile {}: access "
                            "{} is on tile {}",
                            at, tile, i + 1, accesses[i].tile));
            return;
        }
    }
}

}  // namespace

Judgement judge_single_run(const GeneratedRun& generated, const FaultRun& run,
                           const vek_sim::Card& card) {
    const ProcessOutcome& process = run.processes.at(0);
    const RunExpectation expected = expect_run(loaded_tiles(card), generated.first.request);
    std::string out = process.out;
    std::vector<std::string> reader_problems;
    if (generated.stalled_reader) {
        // A write the signal cut short may end inside a line: what the reader got is the start
        // of the report, byte for byte, and its whole lines are judged as lines.
        if (!report_text(expected).starts_with(out)) {
            reader_problems.push_back("the reader got what is not the start of the report");
        }
        out.erase(out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);
        if (run.reader_gave_up) {
            reader_problems.push_back(
                "the run did not end within 20 s of the signal while its reader stalled");
        }
    }
    ProcessJudgement judged = judge_process(generated.first.request, expected, out, process.err,
                                            process.status, {generated.interrupt});
    Judgement judgement{std::move(judged.problems), ending_name(judged.ending)};
    judgement.problems.insert(judgement.problems.end(), reader_problems.begin(),
                              reader_problems.end());
    if (generated.interrupt && !generated.stalled_reader) {
        judge_signal_timing(*generated.interrupt, card, judged.ending, judgement.problems);
    }
    const bool failed =
        judged.ending == ProcessJudgement::Ending::Failure || judged.failure_reported;
    for (auto& problem : card_problems(generated, run, card, failed)) {
        judgement.problems.push_back(std::move(problem));
    }
    return judgement;
}

Judgement judge_run(const GeneratedRun& generated, const FaultRun& run) {
    Judgement judgement;
    if (!run.card) {
        judgement.problems = run.problems;
        judgement.outcome = "no card";
        return judgement;
    }
    switch (generated.kind) {
        case RunKind::Single:
        case RunKind::StalledReader:
            judgement = judge_single_run(generated, run, *run.card);
            break;
        case RunKind::KilledThenRerun:
            judgement = judge_killed_then_rerun(generated, run, *run.card);
            break;
        case RunKind::Concurrent:
            judgement = judge_concurrent_runs(generated, run, *run.card);
            break;
    }
    judgement.problems.insert(judgement.problems.begin(), run.problems.begin(), run.problems.end());
    return judgement;
}

}  // namespace exchange_live_state::fault_runs
