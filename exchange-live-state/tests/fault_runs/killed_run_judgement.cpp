// A run killed with SIGKILL at a register access, then a run on the card as the killed one left
// it. The killed run may leave one context bracket open; the next run must close it (or, when
// the card no longer shows what the killed run left, leave it alone) and say so in one line
// before anything else, then read the card as it is.

#include <fmt/format.h>

#include <csignal>
#include <regex>
#include <set>

#include "card_expectations.hpp"
#include "card_replay.hpp"
#include "kind_judgements.hpp"
#include "process_judgement.hpp"
#include "vek_sim/registers.hpp"

namespace exchange_live_state::fault_runs {

namespace {

const std::regex NOTICE(
    "Note: (closed|discarded the record of) the context bracket that run (\\d+) left open on "
    "physical tile (\\d+) context (\\d+): (.*)");

struct Notice {
    bool closed = false;
    std::int32_t pid = 0;
    std::uint32_t tile = 0;
    std::uint32_t context = 0;
    std::string what;  // what was written, or why nothing was
};

// Takes the notice off the start of standard error, if there is one.
std::optional<Notice> take_notice(std::string& err) {
    const std::size_t end = err.find('\n');
    std::smatch match;
    const std::string first = err.substr(0, end);
    if (end == std::string::npos || !std::regex_match(first, match, NOTICE)) {
        return std::nullopt;
    }
    Notice notice{match[1] == "closed", std::stoi(match[2]),
                  static_cast<std::uint32_t>(std::stoul(match[3])),
                  static_cast<std::uint32_t>(std::stoul(match[4])), match[5]};
    err.erase(0, end + 1);
    return notice;
}

class KilledRunJudge {
  public:
    KilledRunJudge(const GeneratedRun& generated, const FaultRun& run, const vek_sim::Card& card)
        : generated_(generated),
          killed_(run.processes.at(0)),
          rerun_(run.processes.at(1)),
          card_(card),
          accesses_(card.accesses()),
          kill_at_(generated.interrupt->at_access) {}

    Judgement judge(const FaultRun& run) {
        // The kill must come inside the first run, and the rerun must have a card it can read
        // whole: no fault may end either run early.
        for (const ToolInvocation* invocation : {&generated_.first, &*generated_.second}) {
            if (expect_run(loaded_tiles(card_), invocation->request).may_fail()) {
                add("generator failure: a card for a killed run and its rerun has a fault that "
                    "can end a run early");
            }
        }
        if (run.reloaded_scenario) {
            judge_rerun_on_another_card(run);
        } else if (killed_.status != 128 + SIGKILL || kill_at_ > accesses_.size()) {
            add(
                fmt::format("generator failure: the first run was to be killed at register access "
                            "{}, but it ended with status {}",
                            kill_at_, killed_.status));
            judgement_.outcome = "not killed";
        } else {
            judge_processes_of_accesses();
            judge_killed_run();
            judge_left_card();
            judge_rerun();
        }
        for (auto& problem : card_problems(generated_, run, card_, rerun_.status == 1)) {
            add(std::move(problem));
        }
        return std::move(judgement_);
    }

  private:
    void add(std::string text) { judgement_.problems.push_back(std::move(text)); }

    // The killed run made exactly the accesses up to the kill, the rerun all after it.
    void judge_processes_of_accesses() {
        for (std::size_t i = 0; i < accesses_.size(); ++i) {
            const std::int32_t expected = i < kill_at_ ? killed_.pid : rerun_.pid;
            if (accesses_[i].pid != expected) {
                add(fmt::format("register access {} was made by process {}, not {}", i + 1,
                                accesses_[i].pid, expected));
                return;
            }
        }
    }

    // Until the kill, whatever it printed is the start of its report.
    void judge_killed_run() {
        const RunExpectation expected = expect_run(loaded_tiles(card_), generated_.first.request);
        if (!report_text(expected).starts_with(killed_.out)) {
            add("the killed run printed what is not the start of its report:\n" + killed_.out);
        }
        if (!killed_.err.empty()) {
            add("the killed run wrote to standard error: " + killed_.err);
        }
    }

    // A killed run leaves at most one bracket open: what it changed is on one tile, and only one
    // context's state and M register 0.
    void judge_left_card() {
        auto left = replay_card(generated_.scenario, accesses_.first(kill_at_));
        if (!left) {
            add(left.error());
            return;
        }
        std::set<std::uint32_t> tiles;
        std::set<std::uint32_t> contexts;
        for (const auto& difference : left->check()) {
            using Kind = vek_sim::Difference::Kind;
            left_changed_ = true;
            tiles.insert(difference.tile);
            if (difference.kind == Kind::ContextState || difference.kind == Kind::MRegister) {
                contexts.insert(difference.context);
                left_context_ = difference.context;
            }
            const bool allowed = difference.kind == Kind::ContextState ||
                                 difference.kind == Kind::RunBreak ||
                                 (difference.kind == Kind::MRegister && difference.reg == 0);
            if (!allowed) {
                add("the killed run left this change: " + difference.message());
            }
        }
        if (tiles.size() > 1 || contexts.size() > 1) {
            add("the killed run left more than one bracket open");
        }
        if (!tiles.empty()) {
            left_tile_ = *tiles.begin();
        }
    }

    void judge_rerun() {
        std::string err = rerun_.err;
        const std::optional<Notice> notice = take_notice(err);
        const std::size_t scan_start = kill_at_ + recovery_accesses(notice);
        if (notice) {
            judge_notice(*notice, accesses_.subspan(kill_at_, scan_start - kill_at_));
        } else if (left_changed_) {
            add("the rerun said nothing of the bracket the killed run left open");
        }
        judgement_.outcome =
            fmt::format("card {}; rerun {}", left_changed_ ? "changed" : "unchanged",
                        !notice          ? "found no bracket open"
                        : notice->closed ? "closed the bracket"
                                         : "discarded the record");

        auto found = replay_card(generated_.scenario, accesses_.first(scan_start));
        if (!found) {
            add(found.error());
            return;
        }
        judge_rerun_process(live_tiles(*found), err);
    }

    // Another card was loaded after the kill (its log starts with the rerun): a record the
    // killed run left open belongs to the card that is gone, and is discarded before any access;
    // the rerun reads the new card as loaded, and leaves it so (card_problems).
    void judge_rerun_on_another_card(const FaultRun& run) {
        if (killed_.status != 128 + SIGKILL) {
            add(fmt::format("the run to be killed ended with status {}", killed_.status));
        }
        std::string err = rerun_.err;
        const std::optional<Notice> notice = take_notice(err);
        const std::string why =
            "the device node is not the one that run opened (the card was reloaded since, or is "
            "another); nothing written";
        if (notice && (notice->closed || notice->what != why || notice->pid != killed_.pid)) {
            add("the rerun on another card did not discard the killed run's record: " + rerun_.err);
        }
        if (run.record_open_before_rerun && !notice) {
            add("the rerun said nothing of the record the killed run left open");
        }
        judgement_.outcome = fmt::format("another card loaded; rerun {}",
                                         notice ? "discarded the record" : "found no record");
        judge_rerun_process(loaded_tiles(card_), err);
    }

    // The rerun, its notice taken from its standard error, must read the given tiles and end well.
    void judge_rerun_process(std::span<const vek_sim::TileSlot> tiles, const std::string& err) {
        const RunExpectation expected = expect_run(tiles, generated_.second->request);
        auto judged =
            judge_process(generated_.second->request, expected, rerun_.out, err, rerun_.status, {});
        if (judged.ending != ProcessJudgement::Ending::Success && judged.problems.empty()) {
            add(fmt::format("the rerun ended with {}", ending_name(judged.ending)));
        }
        for (auto& problem : judged.problems) {
            add("rerun: " + problem);
        }
    }

    // Closing the bracket reads the context's state and the run break, then writes what it puts
    // back; the scan that follows starts with a state read.
    std::size_t recovery_accesses(const std::optional<Notice>& notice) const {
        if (!notice) {
            return 0;
        }
        std::size_t count = 0;
        for (std::size_t i = kill_at_; i < accesses_.size(); ++i, ++count) {
            const auto& access = accesses_[i];
            const bool state_read =
                access.reg == vek_sim::TDI_STATUS && (access.flags & vek_sim::ACCESS_WRITE) == 0;
            if (count > 0 && state_read) {
                break;
            }
        }
        return count;
    }

    // The notice names the killed run and the bracket it left, and says exactly what the rerun
    // wrote, which puts back the card as loaded.
    void judge_notice(const Notice& notice, std::span<const vek_sim::AccessRecord> recovery) {
        if (notice.pid != killed_.pid) {
            add(fmt::format("the notice names run {}, not the killed run {}", notice.pid,
                            killed_.pid));
        }
        if (left_changed_ && (!notice.closed || notice.tile != left_tile_ ||
                              (left_context_ && notice.context != *left_context_))) {
            add("the notice does not close the bracket the killed run left open");
        }
        if (recovery.size() < 2 || recovery[0].reg != vek_sim::TDI_STATUS ||
            recovery[1].reg != vek_sim::TDI_RUN_BREAK) {
            add("the rerun did not read the bracket's state and run break first");
        }
        if (notice.tile >= card_.tile_count() || notice.context >= vek_sim::CONTEXTS_PER_TILE) {
            add("the notice names a context the card does not have");
            return;
        }
        const vek_sim::TileSlot& loaded = card_.initial_tile(notice.tile);
        std::vector<std::string> written;
        for (const auto& access : recovery) {
            if (access.tile != notice.tile) {
                add(fmt::format("closing the bracket touched tile {}", access.tile));
            }
            if ((access.flags & vek_sim::ACCESS_WRITE) == 0) {
                continue;
            }
            switch (access.reg) {
                case vek_sim::TDI_DATA:
                    written.push_back(
                        fmt::format("M register 0 put back (0x{:08x})", access.value));
                    if (access.value != loaded.contexts[notice.context].m[0]) {
                        add("closing the bracket put back another M register 0 than loaded");
                    }
                    break;
                case vek_sim::TDI_RUN_BREAK:
                    written.push_back(
                        fmt::format("TDI_RUN_BREAK put back (0x{:08x})", access.value));
                    if (access.value != loaded.run_break) {
                        add("closing the bracket put back another run break than loaded");
                    }
                    break;
                case vek_sim::TDI_RESUME:
                    written.push_back("context resumed");
                    if (access.value != 1U << notice.context) {
                        add("closing the bracket resumed another context");
                    }
                    break;
                default:
                    break;  // the instruction that moves TDI_DATA into M register 0
            }
        }
        std::string done;
        for (const auto& step : written) {
            done += (done.empty() ? "" : ", ") + step;
        }
        if (notice.closed && notice.what != (done.empty() ? "nothing needed writing" : done)) {
            add(fmt::format("the notice says \"{}\", but the rerun wrote: {}", notice.what,
                            done.empty() ? "nothing" : done));
        }
        if (!notice.closed && (!done.empty() || !notice.what.ends_with("; nothing written"))) {
            add(fmt::format("the notice discards the record, but the rerun wrote: {}", done));
        }
    }

    const GeneratedRun& generated_;
    const ProcessOutcome& killed_;
    const ProcessOutcome& rerun_;
    const vek_sim::Card& card_;
    std::span<const vek_sim::AccessRecord> accesses_;
    std::size_t kill_at_;
    bool left_changed_ = false;
    std::uint32_t left_tile_ = 0;
    std::optional<std::uint32_t> left_context_;
    Judgement judgement_;
};

}  // namespace

Judgement judge_killed_then_rerun(const GeneratedRun& generated, const FaultRun& run,
                                  const vek_sim::Card& card) {
    return KilledRunJudge(generated, run, card).judge(run);
}

}  // namespace exchange_live_state::fault_runs
