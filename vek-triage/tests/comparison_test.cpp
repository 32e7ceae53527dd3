// --compare: what changed between a snapshot and the card now (or another snapshot), found from
// cards whose scenarios differ, and on one kept card whose program counters moved in between.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "triage_run.hpp"
#include "vek_sim/process.hpp"

namespace vek_triage::end_to_end {
namespace {

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Logical tiles: 1 (physical 2), 3 (66), 5 (130), 100 (260).
const std::string BEFORE = RUNNING_CARD +
                           "tile 66 exchange 4 0xa1f\n"  // cleared later
                           "tile 130 receive-error 3\n"  // stays
                           "tile 260 context 0 state 2\n";
const std::string NOW = RUNNING_CARD +
                        "tile 130 receive-error 3\n"
                        "tile 130 exchange 1 0\n"     // gains exchange state
                        "tile 2 context 0 state 2\n"  // newly stopped
                        "tile 260 context 0 state 2\n";

TEST(Comparison, FindsTheTilesThatChangedBetweenTwoCards) {
    const TemporaryDirectory directory;
    const std::string before = directory.file("before.jsonl");
    write_file(before, run_triage(BEFORE, {"--json"}).out);

    const auto run = run_triage(NOW, {"--compare", before, "--json"});
    EXPECT_EQ(run.status, FLAGGED);
    EXPECT_EQ(run.err, "");
    const auto objects = lines(run.out);
    ASSERT_EQ(objects.size(), 5U) << run.out;
    EXPECT_TRUE(objects[0].starts_with(R"({"type":"run",)"));
    EXPECT_EQ(objects[1],
              R"({"type":"change","device":"/dev/vek0","logical":1,"physical":2,)"
              R"("newly_flagged":["supervisor_stopped"],"cleared":[],"flags_before":[],)"
              R"("flags_now":["supervisor_stopped"]})");
    EXPECT_EQ(objects[2], R"({"type":"change","device":"/dev/vek0","logical":3,"physical":66,)"
                          R"("newly_flagged":[],"cleared":["exchange_state"],)"
                          R"("flags_before":["exchange_state"],"flags_now":[]})");
    EXPECT_EQ(
        objects[3],
        R"({"type":"change","device":"/dev/vek0","logical":5,"physical":130,)"
        R"("newly_flagged":["exchange_state"],"cleared":[],)"
        R"("flags_before":["receive_error"],"flags_now":["receive_error","exchange_state"]})");
    EXPECT_EQ(objects[4],
              R"({"type":"comparison","device":"/dev/vek0","against":{"file":")" + before +
                  R"(","time":)" + objects[4].substr(objects[4].find(R"("time":)") + 7, 26) +
                  R"(},"changed_tiles":3,"tiles_newly_flagged":1,"tiles_cleared":1,)"
                  R"("newly_flagged":{"unreadable":0,"receive_error":0,"not_progressing":0,)"
                  R"("supervisor_stopped":1,"worker_exception":0,"exchange_state":1},)"
                  R"("cleared":{"unreadable":0,"receive_error":0,"not_progressing":0,)"
                  R"("supervisor_stopped":0,"worker_exception":0,"exchange_state":1},)"
                  R"("program_counters":{"compared":0,"moved":0,"stayed":[]}})");

    // The same from two snapshots, in words.
    const std::string now = directory.file("now.jsonl");
    write_file(now, run_triage(NOW, {"--json"}).out);
    const auto text = run_triage(RUNNING_CARD, {"--from", now, "--compare", before});
    EXPECT_EQ(text.status, FLAGGED);
    const auto said = lines(text.out);
    ASSERT_GE(said.size(), 10U) << text.out;
    EXPECT_EQ(std::vector(said.begin() + 1, said.end()),
              (std::vector<std::string>{
                  "tiles newly flagged: 1, cleared: 1",
                  "conditions newly found: supervisor stopped 1, exchange state 1",
                  "conditions cleared: exchange state 1",
                  "program counters: not sampled in both (--progress)",
                  "",
                  "changed tiles:",
                  "logical 1, physical 2 (row 0, column 2): newly supervisor stopped",
                  "logical 3, physical 66 (row 1, column 2): cleared exchange state",
                  "logical 5, physical 130 (row 2, column 2): newly exchange state",
              }));
    ASSERT_TRUE(text.card);
    EXPECT_EQ(text.card->counters().driver_calls, 0U);
}

// Minutes apart on one card: every supervisor moved on but the one stuck at its counter.
TEST(Comparison, SupervisorsThatStayedAtOneCounterAcrossTwoRunsOfOneCard) {
    const TemporaryDirectory directory;
    const std::string scenario = directory.file("card.card");
    const std::string state = directory.file("card.state");
    const std::string before = directory.file("before.jsonl");
    write_file(scenario, RUNNING_CARD + "default pc-step 4\ntile 260 context 0 stuck\n");
    const std::vector<std::string> progress = {"--progress", "--samples", "2", "--interval", "0ms"};

    std::vector<std::string> first = {VEK_SIM_RUNNER, "--state",  state,   scenario,
                                      "--",           VEK_TRIAGE, "--json"};
    first.insert(first.end(), progress.begin(), progress.end());
    const auto saved = vek_sim::run_process({first});
    ASSERT_TRUE(saved);
    write_file(before, saved->out);

    std::vector<std::string> second = {VEK_SIM_RUNNER, "run",       state,  "--",
                                       VEK_TRIAGE,     "--compare", before, "--json"};
    second.insert(second.end(), progress.begin(), progress.end());
    const auto compared = vek_sim::run_process({second});
    ASSERT_TRUE(compared);
    EXPECT_EQ(compared->exit_status, FLAGGED) << compared->err;
    const auto objects = lines(compared->out);
    ASSERT_FALSE(objects.empty());
    // Logical 100 was flagged not progressing in both: no change, but it stayed.
    EXPECT_NE(objects.back().find(R"("program_counters":{"compared":1472,"moved":1471,)"
                                  R"("stayed":[100]})"),
              std::string::npos)
        << objects.back();
}

TEST(Comparison, SnapshotsOfDifferentCardsAreNotCompared) {
    const TemporaryDirectory directory;
    const std::string other = directory.file("other.jsonl");
    std::string text = run_triage(BEFORE, {"--json", "--device", "/dev/vek0"}).out;
    for (auto at = text.find("/dev/vek0"); at != std::string::npos; at = text.find("/dev/vek0")) {
        text.replace(at, 9, "/dev/vek7");
    }
    write_file(other, text);
    const auto run = run_triage(NOW, {"--compare", other});
    EXPECT_EQ(run.status, USAGE_ERROR);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Error: snapshot " + other +
                           ": cannot be compared with the card: they are of different cards: "
                           "/dev/vek7 and /dev/vek0\n");
}

}  // namespace
}  // namespace vek_triage::end_to_end
