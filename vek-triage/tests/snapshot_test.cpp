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
// Two samples per supervisor at a zero interval, with worker statuses read, so the saved walk
// holds everything --from has to reproduce.
const std::vector<std::string> WALK = {"--progress", "--samples", "2",
                                       "--interval", "0ms",       "--workers"};

std::vector<std::string> with(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
    // arguments is a copy, so the shared lists such as WALK are never changed.
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

void write_file(const std::string& path, const std::string& text) {
    // The temporary stream is flushed and closed at the end of the statement, before any later run
    // reads the file.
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
    // IDLE_CARD is still handed to the runner so its counters can show that nothing was accessed.
    // The device directory points at a path that does not exist.
    return run_triage(IDLE_CARD, with({"--from", snapshot}, arguments),
                      RunOptions{.environment = {{"VEK_TRIAGE_DEVICE_DIRECTORY", "/nonexistent"}}});
}

void expect_card_untouched(const CommandRun& run) {
    ASSERT_TRUE(run.card);
    // Zero driver calls and zero accesses mean everything was rendered from the file.
    EXPECT_EQ(run.card->counters().driver_calls, 0U);
    EXPECT_EQ(run.card->counters().accesses, 0U);
}

// The run object of a --from run: the snapshot's, saying where it was read back from.
std::string read_back(std::string json, const std::string& file) {
    // Finds the end of the first line, the run object, and inserts read_from before its closing
    // brace: ...}\n becomes ...,"read_from":"FILE"}\n.
    const auto end = json.find("}\n");
    json.insert(end, ",\"read_from\":\"" + file + "\"");
    return json;
}

TEST(Snapshots, FromRendersEveryOutputAsTheLiveRunDid) {
    const TemporaryDirectory directory;
    const std::string snapshot = directory.file("card.jsonl");
    const std::string live_svg = directory.file("live.svg");
    // One live walk writes the snapshot on stdout and the picture to live_svg, so both come from
    // the same reading.
    const auto saved = run_triage(CARD, with(WALK, {"--json", "--svg", live_svg}));
    ASSERT_EQ(saved.status, FLAGGED) << saved.err;
    write_file(snapshot, saved.out);

    // The --json output from the snapshot must have the same status and empty stderr. Its text
    // must equal the saved text with read_from added.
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
        // The status is compared too, so the verdict from read-back data has to match the live
        // one.
        EXPECT_EQ(from.status, live.status);
        EXPECT_EQ(from.err, "");
        EXPECT_EQ(from.out, live.out);
        expect_card_untouched(from);
    }

    // The picture says when and where the card was read, and that it was read back.
    const std::string from_svg = directory.file("from.svg");
    const auto drawn = run_from(snapshot, {"--svg", from_svg});
    EXPECT_EQ(drawn.status, FLAGGED);
    const std::string live_picture = read_file(live_svg);
    const std::string from_picture = read_file(from_svg);
    // Only the provenance differs. The read-back picture's provenance is the live one with ", read
    // back from FILE" appended, and the live one begins "Drawn ".
    EXPECT_EQ(without_provenance(from_picture), without_provenance(live_picture));
    EXPECT_EQ(provenance_of(from_picture),
              provenance_of(live_picture) + ", read back from " + snapshot);
    EXPECT_TRUE(provenance_of(live_picture).starts_with("Drawn ")) << live_picture;
}

// A walk that read little (no --progress, no --workers) reads back as little.
TEST(Snapshots, ADefaultWalkReadsBackToo) {
    const TemporaryDirectory directory;
    const std::string snapshot = directory.file("card.jsonl");
    // Without --progress or --workers the snapshot holds no samples or worker statuses, and --from
    // must render as little.
    const auto saved = run_triage(CARD, {"--json"});
    write_file(snapshot, saved.out);
    EXPECT_EQ(run_from(snapshot, {"--json"}).out, read_back(saved.out, snapshot));
    // Without --json, the --from run prints what a live default run prints.
    EXPECT_EQ(run_from(snapshot).out, run_triage(CARD, {}).out);
    // A --from run's output is a snapshot too, of the same reading.
    const std::string again = directory.file("again.jsonl");
    // The re-read snapshot's run object already holds read_from. The expected text adds a single
    // read_from, naming again.jsonl, to the original output, so the newer file replaces the older
    // one.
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
        // Each case runs once with no outputs and once with --json, an SVG and an output file. The
        // refusal comes before anything is written, so neither file exists afterwards.
        for (const auto& more : std::vector<std::vector<std::string>>{
                 {}, {"--json", "--svg", svg, "--output", output}}) {
            const auto run = run_from(snapshot, more);
            // A usage error: nothing on stdout and one line on stderr.
            EXPECT_EQ(run.status, USAGE_ERROR);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "Error: snapshot " + shown + c.problem + "\n");
            EXPECT_FALSE(std::filesystem::exists(svg));
            EXPECT_FALSE(std::filesystem::exists(output));
            expect_card_untouched(run);
        }
    }
    // A missing file is refused the same way, with the system's error text and number.
    const auto absent = run_from(directory.file("absent.jsonl"));
    EXPECT_EQ(absent.status, USAGE_ERROR);
    EXPECT_EQ(absent.err, "Error: snapshot " + directory.file("absent.jsonl") +
                              ": cannot open it: No such file or directory (os error 2)\n");
}

// Two moments of one card: tile 64's receive error cleared since, tile 66's exchange state new;
// the supervisors of row 0 (physical 0 to 63) moved on, tile 260's (logical 100) stayed stuck,
// and the others stood at the same counter at the end of both walks.
const std::string BEFORE = IDLE_CARD +
                           "default pc-step 4\n"
                           "tile 260 context 0 stuck\n"
                           "tile 64 receive-error 3\n";
const std::string NOW = IDLE_CARD +
                        "default pc-step 4\n"
                        "tile 260 context 0 stuck\n"
                        "tile 66 exchange 4 0xa1f\n"
                        "tile 0..63 context 0 pc 0x1000\n";
// Both walks sample program counters, which the comparison of supervisors needs; worker statuses
// are not read.
const std::vector<std::string> SAMPLED = {"--progress", "--samples", "2", "--interval", "0ms"};

TEST(Snapshots, CompareTellsWhatChangedAndWhichSupervisorsStayed) {
    const TemporaryDirectory directory;
    const std::string before = directory.file("before.jsonl");
    // The snapshot of BEFORE is written first; NOW is then read live and compared against it.
    write_file(before, run_triage(BEFORE, with(SAMPLED, {"--json"})).out);

    const auto text = run_triage(NOW, with(SAMPLED, {"--compare", before}));
    EXPECT_EQ(text.status, FLAGGED) << text.err;
    EXPECT_EQ(text.err, "");
    const auto found = lines(text.out);
    // Guards the indexing of found[0] and the slice below.
    ASSERT_GE(found.size(), 10U) << text.out;
    // The header names the device with its read time and the snapshot with its own, so only their
    // fixed parts are checked.
    EXPECT_TRUE(found[0].starts_with("vek-triage: /dev/vek0 read 20")) << found[0];
    EXPECT_NE(found[0].find(", against " + before + " read 20"), std::string::npos) << found[0];
    const std::vector<std::string> rest(found.begin() + 1, found.end());
    // 64 moved plus 1408 stayed makes the 1472 supervisors sampled in both walks. Logical 100
    // stayed at 0, and the supervisors that stayed at 0x4 are listed as ranges of logical numbers.
    EXPECT_EQ(rest, (std::vector<std::string>{
                        "tiles newly flagged: 1, cleared: 1",
                        "conditions newly found: exchange state 1",
                        "conditions cleared: receive error 1",
                        "program counters: 64 moved, 1408 stayed the same, of 1472 supervisors "
                        "sampled in both",
                        "changed tiles:",
                        "  logical 2, physical 64 (row 1, column 0): cleared receive error",
                        "  logical 3, physical 66 (row 1, column 2): newly exchange state",
                        "supervisors whose program counter stayed the same:",
                        "  at 0x00000000: logical 100",
                        "  at 0x00000004: logical 2–89, 94–99, 101–181, 186–273, 278–365, 370–457, "
                        "462–549, 554–641, 646–733, 738–825, 830–917, 922–1009, 1014–1101, "
                        "1106–1193, 1198–1285, 1290–1377, 1382–1469",
                    }))
        << text.out;

    // The same from a snapshot of now, in JSON: a change object per changed tile, then the
    // comparison.
    const std::string now = directory.file("now.jsonl");
    write_file(now, run_triage(NOW, with(SAMPLED, {"--json"})).out);
    // The same comparison with the present side read from a snapshot: no card access and JSON
    // output.
    const auto json = run_from(now, {"--compare", before, "--json"});
    EXPECT_EQ(json.status, FLAGGED) << json.err;
    expect_card_untouched(json);
    // One change object per changed tile, logical 2 and 3 as in the text.
    const auto changes = objects_of_type(json.out, "change");
    ASSERT_EQ(changes.size(), 2U) << json.out;
    EXPECT_EQ(changes[0], R"({"type":"change","device":"/dev/vek0","logical":2,"physical":64,)"
                          R"("row":1,"column":0,"newly_flagged":[],"cleared":["receive_error"],)"
                          R"("flags_before":["receive_error"],"flags_now":[]})");
    const auto comparison = objects_of_type(json.out, "comparison");
    ASSERT_EQ(comparison.size(), 1U);
    // The comparison names the file compared against, counts 2 changed tiles and lists the stayed
    // supervisors by logical number, starting 2, 3, 4.
    EXPECT_NE(comparison[0].find(R"("pairing":"compared","against":{"file":")" + before + "\""),
              std::string::npos)
        << comparison[0];
    EXPECT_NE(comparison[0].find(R"("changed_tiles":2,"tiles_newly_flagged":1,"tiles_cleared":1,)"),
              std::string::npos)
        << comparison[0];
    EXPECT_NE(
        comparison[0].find(R"("program_counters":{"compared":1472,"moved":64,"stayed":[2,3,4,)"),
        std::string::npos)
        << comparison[0];
    // The run object still comes first.
    EXPECT_TRUE(lines(json.out).front().starts_with(R"({"type":"run",)"));
}

TEST(Snapshots, CompareRefusesSnapshotsOfOtherCardsOrFormats) {
    const TemporaryDirectory directory;
    const std::string saved = run_triage(BEFORE, {"--json"}).out;
    struct RefusedCase {
        const char* name;
        std::string before;  // the snapshot compared against
        std::string problem;
    };
    std::string other_card = saved;
    // Every occurrence is replaced. Each search restarts at the replaced spot, where "/dev/vek7"
    // no longer matches, so the loop ends.
    for (auto at = other_card.find("/dev/vek0"); at != std::string::npos;
         at = other_card.find("/dev/vek0", at)) {
        other_card.replace(at, 9, "/dev/vek7");
    }
    std::string other_format = saved;
    // Ten characters, exactly the length of "format":1.
    other_format.replace(other_format.find(R"("format":1)"), 10, R"("format":7)");
    const std::string before = directory.file("before.jsonl");
    const RefusedCase cases[] = {
        {"another card", other_card,
         ": cannot be compared with the cards read now: they share no card: /dev/vek7 then, "
         "/dev/vek0 now"},
        {"another format", other_format,
         ", line 1: the snapshot's format is 7; this vek-triage reads format 1"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(before, c.before);
        // A live run of NOW with --compare, without --from.
        const auto run = run_triage(NOW, {"--compare", before});
        EXPECT_EQ(run.status, USAGE_ERROR);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "Error: snapshot " + before + c.problem + "\n");
    }
}

}  // namespace
}  // namespace vek_triage::end_to_end
