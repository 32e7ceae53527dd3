// Two runs on one card at once. The card's lock lets one read it while the other waits for it:
// each prints its full report (or fails for a fault of the card) reading the card as the other
// left it, or gives up waiting and is refused without touching a register. Their accesses never
// interleave.

#include <fmt/format.h>

#include <array>
#include <optional>

#include "card_expectations.hpp"
#include "card_replay.hpp"
#include "kind_judgements.hpp"
#include "process_judgement.hpp"

namespace exchange_live_state::fault_runs {

namespace {

using Ending = ProcessJudgement::Ending;

struct Share {
    std::size_t first = 0;  // index of its first access
    std::size_t count = 0;
};

}  // namespace

Judgement judge_concurrent_runs(const GeneratedRun& generated, const FaultRun& run,
                                const vek_sim::Card& card) {
    Judgement judgement;
    const auto add = [&](std::string text) { judgement.problems.push_back(std::move(text)); };
    const std::array<const ToolInvocation*, 2> invocations = {&generated.first, &*generated.second};
    const auto accesses = card.accesses();

    // Which run made which access, and in one stretch each.
    std::array<Share, 2> shares{};
    for (std::size_t i = 0; i < accesses.size(); ++i) {
        std::optional<std::size_t> which;
        for (std::size_t p = 0; p < 2; ++p) {
            if (accesses[i].pid == run.processes[p].pid && run.processes[p].pid != 0) {
                which = p;
            }
        }
        if (!which) {
            add(fmt::format("register access {} was made by process {}, neither run", i + 1,
                            accesses[i].pid));
            judgement.outcome = "accesses of another process";
            return judgement;
        }
        Share& share = shares[*which];
        if (share.count > 0 && share.first + share.count != i) {
            add(fmt::format("the runs' register accesses interleave (access {})", i + 1));
            judgement.outcome = "interleaved";
            return judgement;
        }
        if (share.count++ == 0) {
            share.first = i;
        }
    }

    // The run that read the card first found it as loaded; the other as the first left it.
    const bool second_went_first =
        shares[1].count > 0 && (shares[0].count == 0 || shares[1].first < shares[0].first);
    const std::size_t first = second_went_first ? 1 : 0;
    const std::size_t second = 1 - first;
    std::array<RunExpectation, 2> expected;
    expected[first] = expect_run(loaded_tiles(card), invocations[first]->request);
    auto found =
        replay_card(generated.scenario, accesses.subspan(shares[first].first, shares[first].count));
    if (!found) {
        add(found.error());
        return judgement;
    }
    expected[second] = expect_run(live_tiles(*found), invocations[second]->request);

    std::array<Ending, 2> endings{};
    bool a_run_failed = false;
    for (std::size_t p = 0; p < 2; ++p) {
        const ProcessOutcome& process = run.processes[p];
        auto judged = judge_process(invocations[p]->request, expected[p], process.out, process.err,
                                    process.status, {std::nullopt, true});
        for (auto& problem : judged.problems) {
            add(fmt::format("run {}: {}", p + 1, problem));
        }
        if (judged.ending == Ending::Refused && shares[p].count > 0) {
            add(fmt::format("run {} was refused after {} register accesses", p + 1,
                            shares[p].count));
        }
        endings[p] = judged.ending;
        a_run_failed = a_run_failed || judged.ending == Ending::Failure;
    }
    if (endings[0] == Ending::Refused && endings[1] == Ending::Refused) {
        add("both runs were refused");
    }
    judgement.outcome =
        fmt::format("{}, then {}", ending_name(endings[first]), ending_name(endings[second]));
    for (auto& problem : card_problems(generated, run, card, a_run_failed)) {
        add(std::move(problem));
    }
    return judgement;
}

}  // namespace exchange_live_state::fault_runs
