// Snapshots: --json's output read back with --from renders every output exactly as the live run
// did, touching no card; and a snapshot that is not whole and well-formed is refused with its
// file and line, status 2, and nothing else done.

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
const std::string CARD = RUNNING_CARD +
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

// --from under the runner, so that the card shows that nothing touched it.
CommandRun run_from(const std::string& snapshot, const std::vector<std::string>& arguments = {}) {
    return run_triage(RUNNING_CARD, with({"--from", snapshot}, arguments));
}

void expect_card_untouched(const CommandRun& run) {
    ASSERT_TRUE(run.card);
    EXPECT_EQ(run.card->counters().driver_calls, 0U);
    EXPECT_EQ(run.card->counters().accesses, 0U);
}

TEST(Snapshots, FromRendersEveryOutputExactlyAsTheLiveRunDid) {
    const TemporaryDirectory directory;
    const std::string snapshot = directory.file("card.jsonl");
    const auto saved = run_triage(CARD, with(WALK, {"--json"}));
    ASSERT_EQ(saved.status, FLAGGED) << saved.err;
    write_file(snapshot, saved.out);

    // The JSON Lines come back as they were written, the run's record included.
    const auto json = run_from(snapshot, {"--json"});
    EXPECT_EQ(json.status, FLAGGED);
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(json.out, saved.out);
    expect_card_untouched(json);

    struct Output {
        std::vector<std::string> arguments;
    };
    for (const Output& output : {Output{{}}, Output{{"--openmetrics"}}}) {
        const auto live = run_triage(CARD, with(WALK, output.arguments));
        const auto from = run_from(snapshot, output.arguments);
        EXPECT_EQ(from.status, live.status);
        EXPECT_EQ(from.err, "");
        EXPECT_EQ(from.out, live.out);
        expect_card_untouched(from);
    }

    const std::string live_svg = directory.file("live.svg");
    const std::string from_svg = directory.file("from.svg");
    const auto live = run_triage(CARD, with(WALK, {"--svg", live_svg}));
    const auto from = run_from(snapshot, {"--svg", from_svg});
    EXPECT_EQ(from.out, live.out);
    EXPECT_FALSE(read_file(live_svg).empty());
    EXPECT_EQ(read_file(from_svg), read_file(live_svg));
}

// A walk that read little (no --progress, no --workers) reads back as little.
TEST(Snapshots, ADefaultWalkReadsBackToo) {
    const TemporaryDirectory directory;
    const std::string snapshot = directory.file("card.jsonl");
    const auto saved = run_triage(CARD, {"--json"});
    write_file(snapshot, saved.out);
    EXPECT_EQ(run_from(snapshot, {"--json"}).out, saved.out);
    EXPECT_EQ(run_from(snapshot).out, run_triage(CARD, {}).out);
}

struct BadSnapshot {
    const char* name;
    // Makes the file's text from a good snapshot's lines (the run, the card, 1472 tiles, the
    // summary).
    std::function<std::string(const std::vector<std::string>&)> make;
    std::string problem;  // after "Error: snapshot FILE"
};

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line + "\n";
    }
    return text;
}

std::vector<std::string> replaced(std::vector<std::string> lines, std::size_t index,
                                  const std::string& from, const std::string& to) {
    const auto at = lines[index].find(from);
    EXPECT_NE(at, std::string::npos) << from << " in " << lines[index];
    if (at != std::string::npos) {
        lines[index].replace(at, from.size(), to);
    }
    return lines;
}

TEST(Snapshots, ABadSnapshotIsRefusedWithItsFileAndLineAndNothingElseHappens) {
    const TemporaryDirectory directory;
    const auto saved = run_triage(CARD, with(WALK, {"--json"}));
    const auto good = lines(saved.out);
    ASSERT_EQ(good.size(), 1475U);
    using Lines = const std::vector<std::string>&;
    const BadSnapshot cases[] = {
        {"empty", [](Lines) { return std::string(); }, ": the file is empty"},
        {"cut in a line", [](Lines l) { return joined(l).substr(0, 5000); },
         ", line 11: the line does not end: the file is cut short or is no snapshot"},
        {"cut after a line",
         [](Lines l) { return joined(std::vector(l.begin(), l.begin() + 700)); },
         ", line 700: the file ends before the summary object: it is cut short"},
        {"garbled", [](Lines l) { return joined(replaced(l, 3, R"("row":0,)", R"("row":0,,)")); },
         ", line 4: not JSON (column 70)"},
        {"binary",
         [](Lines) {
             return std::string(
                 "\x7f"
                 "ELF\x02\x01\x01\0\0\n",
                 10);
         },
         ", line 1: not JSON (column 1)"},
        {"not an object", [](Lines) { return std::string("[1,2]\n"); },
         ", line 1: an array, not a JSON object"},
        {"no type", [](Lines) { return std::string("{\"format\":1}\n"); },
         ", line 1: an object without a \"type\" string"},
        {"tiles first", [](Lines l) { return joined(std::vector(l.begin() + 2, l.end())); },
         ", line 1: a \"tile\" object where the run object comes first"},
        {"another format",
         [](Lines l) { return joined(replaced(l, 0, R"("format":1)", R"("format":2)")); },
         ", line 1: the snapshot's format is 2; this vek-triage reads format 1"},
        {"wrong type",
         [](Lines l) { return joined(replaced(l, 9, R"("logical":7,)", R"("logical":"7",)")); },
         ", line 10: tile object: \"logical\" is a string, not a whole number"},
        {"negative",
         [](Lines l) {
             return joined(replaced(l, 9, R"("incoming_dcount":0,)", R"("incoming_dcount":-1,)"));
         },
         ", line 10: tile object: \"incoming_dcount\" is -1, not 0..=4294967295"},
        {"out of range",
         [](Lines l) {
             return joined(replaced(l, 9, R"("context_states":[1,)", R"("context_states":[9,)"));
         },
         ", line 10: tile object: \"context_states\" is 9, not 0..=3"},
        {"missing field", [](Lines l) { return joined(replaced(l, 9, R"("error":null,)", "")); },
         ", line 10: tile object: \"error\" is missing"},
        {"unknown receive error",
         [](Lines l) {
             return joined(
                 replaced(l, 9, R"("receive_error":"None")", R"("receive_error":"Nope")"));
         },
         ", line 10: tile object: \"receive_error\" is not the name of a receive error"},
        {"too many samples",
         [](Lines l) { return joined(replaced(l, 9, R"("pc_samples":[)", R"("pc_samples":[1,)")); },
         ", line 10: tile object: \"pc_samples\" has 3 entries, not at most 2"},
        {"tile missing",
         [](Lines l) {
             auto fewer = l;
             fewer.erase(fewer.begin() + 9);
             return joined(fewer);
         },
         ", line 10: tile object: logical tile 8 where tile 7 comes next"},
        {"tile of another card",
         [](Lines l) {
             return joined(
                 replaced(l, 9, R"("device":"/dev/vek0")", "\"device\":\"/dev/vek1\\u001b[2J\""));
         },
         ", line 10: tile object: its device \"/dev/vek1\\u{1b}[2J\" is not the card's, "
         "\"/dev/vek0\""},
        {"second card",
         [](Lines l) {
             auto more = l;
             more.insert(more.begin() + 5, l[1]);
             return joined(more);
         },
         ", line 6: a second card object: vek-triage reads a snapshot of one card"},
        {"after the summary",
         [](Lines l) {
             auto more = l;
             more.push_back(l[5]);
             return joined(more);
         },
         ", line 1476: a line after the summary object"},
        {"huge line",
         [](Lines l) {
             return joined(replaced(
                 l, 9, R"("error":null)",
                 "\"error\":{\"read\":\"x\",\"message\":\"" + std::string(70000, 'a') + "\"}"));
         },
         ", line 10: the line is longer than 65536 bytes"},
        {"deeply nested", [](Lines) { return std::string(60000, '[') + "\n"; },
         ", line 1: not JSON (column 60001)"},
    };
    for (const BadSnapshot& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string snapshot = directory.file("bad.jsonl");
        const std::string svg = directory.file("map.svg");
        write_file(snapshot, c.make(good));
        for (const auto& output :
             std::vector<std::vector<std::string>>{{}, {"--json", "--svg", svg}}) {
            const auto run = run_from(snapshot, output);
            EXPECT_EQ(run.status, USAGE_ERROR);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "Error: snapshot " + snapshot + c.problem + "\n");
            EXPECT_FALSE(std::filesystem::exists(svg));
            expect_card_untouched(run);
        }
    }
}

TEST(Snapshots, AFileThatCannotBeReadIsRefusedToo) {
    const TemporaryDirectory directory;
    const std::string missing = directory.file("missing.jsonl");
    const auto absent = run_from(missing);
    EXPECT_EQ(absent.status, USAGE_ERROR);
    EXPECT_EQ(absent.err, "Error: snapshot " + missing +
                              ": cannot open it: No such file or directory (os error 2)\n");
    const auto directory_itself = run_from(directory.file(""));
    EXPECT_EQ(directory_itself.status, USAGE_ERROR);
    EXPECT_NE(directory_itself.err.find("cannot read it: Is a directory (os error 21)"),
              std::string::npos)
        << directory_itself.err;
}

}  // namespace
}  // namespace vek_triage::end_to_end
