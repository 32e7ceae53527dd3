/*
 * Gathers what the card itself shows wrong after the runs, apart from their output: registers that
 * differ from the card as loaded, a log that dropped accesses, and a bracket record left behind.
 */
#include <fmt/format.h>

#include "kind_judgements.hpp"
#include "run_checks.hpp"

namespace exchange_live_state::fault_runs {

std::vector<std::string> card_problems(const GeneratedRun& generated, const FaultRun& run,
                                       const vek_sim::Card& card, bool a_run_failed) {
    std::vector<std::string> problems;
    const auto unrestored = unrestored_scratch(card);
    for (const auto& difference : card.check()) {
        // A changed M register 0 is excused only when some run failed and unrestored_scratch names
        // that tile and context; any other difference is reported.
        const bool failed_restore =
            a_run_failed && difference.kind == vek_sim::Difference::Kind::MRegister &&
            difference.reg == 0 && unrestored.contains({difference.tile, difference.context});
        if (!failed_restore) {
            problems.push_back("card changed: " + difference.message());
        }
    }
    if (const std::uint64_t made = card.log_counts().accesses; made > card.accesses().size()) {
        problems.push_back(fmt::format(
            "generator failure: the runs made {} register accesses, more than the {} it allowed "
            "for; the card's log lost some, so the runs cannot be judged",
            made, generated.access_bound));
    }
    if (run.bracket_record_left) {
        problems.push_back("a bracket record of the card was left behind");
    }
    return problems;
}

}  // namespace exchange_live_state::fault_runs
