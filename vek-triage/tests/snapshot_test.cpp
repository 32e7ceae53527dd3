// Snapshots end to end: --json's output read back with --from renders every output of the card
// as the live run did, touching no card; a snapshot that cannot be used is refused with its file
// and line, status 2, and nothing written.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "triage_run.hpp"

namespace vek_triage::end_to_end {
namespace {

// Something of every kind: receive errors, exchange state, stopped and stuck supervisors, a
// worker exception, a tile whose program counter cannot be read.
const std::string CARD = IDLE_CARD +
                         "default pc-step 4\n"
                         "tile 64 context 0 state 2\n"
                         "tile 64 receive-error 3\n"
                         "tile 66 exchange 4 0xa1f\n"
                         "tile 130 context 0 never-stops\n"
                         "tile 192 context 4 exception 5\n"
                         "tile 260 context 0 stuck\n";
const std::vector<std::string> WALK = {"--progress", "--samples", "2",
                                       "--interval", "0ms",       "--workers"};

std::vector<std::string> with(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// --from under the runner, with --all's directory absent: the card shows that nothing touched it.
CommandRun run_from(const std::string& snapshot, const std::vector<std::string>& arguments = {}) {
    return run_triage(IDLE_CARD, with({"--from", snapshot}, arguments),
                      RunOptions{.environment = {{"VEK_TRIAGE_DEVICE_DIRECTORY", "/nonexistent"}}});
}

void expect_card_untouched(const CommandRun& run) {
    ASSERT_TRUE(run.card);
    EXPECT_EQ(run.card->counters().driver_calls, 0U);
    EXPECT_EQ(run.card->counters().accesses, 0U);
}

// The run object of a --from run: the snapshot's, saying where it was read back from.
std::string read_back(std::string json, const std::string& file) {
    const auto end = json.find("}\n");
    json.insert(end, ",\"read_from\":\"" + file + "\"");
    return json;
}

TEST(Snapshots, FromRendersEveryOutputAsTheLiveRunDid) {
    const TemporaryDirectory directory;
    const std::string snapshot = directory.file("card.jsonl");
    const std::string live_svg = directory.file("live.svg");
    const auto saved = run_triage(CARD, with(WALK, {"--json", "--svg", live_svg}));
    ASSERT_EQ(saved.status, FLAGGED) << saved.err;
    write_file(snapshot, saved.out);

    const auto json = run_from(snapshot, {"--json"});
    EXPECT_EQ(json.status, FLAGGED);
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(json.out, read_back(saved.out, snapshot));
    expect_card_untouched(json);

    // The same walk on a fresh card reads the same (the counters start where they were loaded).
    for (const auto& output : std::vector<std::vector<std::string>>{
             {}, {"--flagged-tiles"}, {"--program", HUNG_PROGRAM}}) {
        SCOPED_TRACE(testing::PrintToString(output));
        const auto live = run_triage(CARD, with(WALK, output));
        const auto from = run_from(snapshot, output);
        EXPECT_EQ(from.status, live.status);
        EXPECT_EQ(from.err, "");
        EXPECT_EQ(from.out, live.out);
        expect_card_untouched(from);
    }

    // The picture says when and where the card was read, and that it was read back.
    const std::string from_svg = directory.file("from.svg");
    const auto drawn = run_from(snapshot, {"--svg", from_svg});
    EXPECT_EQ(drawn.status, FLAGGED);
    std::string expected = read_file(live_svg);
    const auto provenance = expected.find("</text>", expected.find("id=\"provenance\""));
    ASSERT_NE(provenance, std::string::npos);
    expected.insert(provenance, ", read back from " + snapshot);
    EXPECT_EQ(read_file(from_svg), expected);
}

// A walk that read little (no --progress, no --workers) reads back as little.
TEST(Snapshots, ADefaultWalkReadsBackToo) {
    const TemporaryDirectory directory;
    const std::string snapshot = directory.file("card.jsonl");
    const auto saved = run_triage(CARD, {"--json"});
    write_file(snapshot, saved.out);
    EXPECT_EQ(run_from(snapshot, {"--json"}).out, read_back(saved.out, snapshot));
    EXPECT_EQ(run_from(snapshot).out, run_triage(CARD, {}).out);
    // A --from run's output is a snapshot too, of the same reading.
    const std::string again = directory.file("again.jsonl");
    write_file(again, run_from(snapshot, {"--json"}).out);
    EXPECT_EQ(run_from(again, {"--json"}).out, read_back(saved.out, again));
}

TEST(Snapshots, ABadSnapshotIsRefusedWithItsFileAndLineAndNothingIsWritten) {
    const TemporaryDirectory directory;
    const auto saved = run_triage(CARD, {"--json"});
    const std::string good = saved.out;
    struct BadCase {
        const char* name;
        std::string text;
        std::string problem;  // after "Error: snapshot FILE"
    };
    const BadCase cases[] = {
        {"cut short", good.substr(0, good.size() / 2),
         ", line 752: the line does not end: the file is cut short or is no snapshot"},
        {"escapes in a device",
         good.substr(0, good.find('\n') + 1) +
             "{\"type\":\"card\",\"device\":\"/dev/\\u001b]0;owned\\u0007\",\"identity\":null,"
             "\"read_at\":\"now\",\"walk_duration_ns\":1}\n",
         ", line 2: card object: \"read_at\" is \"now\", not a time as "
         "2026-12-13T11:48:01.123456789Z"},
        {"a tile of an unknown device",
         good.substr(0, good.find("\n{\"type\":\"tile\"") + 1) +
             "{\"type\":\"tile\",\"device\":\"/dev/\\u001b]0;owned\\u0007\"}\n",
         ", line 3: tile object: \"logical\" is missing"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string snapshot = directory.file("bad\x1b[2J.jsonl");
        const std::string shown = directory.file("bad\\u{1b}[2J.jsonl");
        const std::string svg = directory.file("map.svg");
        const std::string output = directory.file("out.jsonl");
        write_file(snapshot, c.text);
        for (const auto& more : std::vector<std::vector<std::string>>{
                 {}, {"--json", "--svg", svg, "--output", output}}) {
            const auto run = run_from(snapshot, more);
            EXPECT_EQ(run.status, USAGE_ERROR);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "Error: snapshot " + shown + c.problem + "\n");
            EXPECT_FALSE(std::filesystem::exists(svg));
            EXPECT_FALSE(std::filesystem::exists(output));
            expect_card_untouched(run);
        }
    }
    const auto absent = run_from(directory.file("absent.jsonl"));
    EXPECT_EQ(absent.status, USAGE_ERROR);
    EXPECT_EQ(absent.err, "Error: snapshot " + directory.file("absent.jsonl") +
                              ": cannot open it: No such file or directory (os error 2)\n");
}

}  // namespace
}  // namespace vek_triage::end_to_end
