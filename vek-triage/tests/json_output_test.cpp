// The JSON Lines output, compared whole: one object per tile in logical order, one per class, then
// the summary.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <map>
#include <regex>
#include <string>

#include "expected_json.hpp"
#include "triage_run.hpp"
#include "vek_version/vek_version.hpp"

namespace vek_triage::end_to_end {
namespace {

using expected::TileFields;

// Every supervisor and worker runs; a few tiles differ. Tile numbers are physical; the comments
// name the logical tiles.
const std::string CARD = IDLE_CARD +
                         "tile 2 context 3 state 0\n"   // logical 1: a worker inactive,
                         "tile 2 context 5 state 2\n"   // another stopped: nothing to flag
                         "tile 64 context 0 state 2\n"  // logical 2: supervisor stopped,
                         "tile 64 receive-error 3\n"    // receive error Address,
                         "tile 64 exchange 4 0xa1f\n"   // exchange state
                         "tile 66 context 0 state 0\n"  // logical 3: supervisor inactive
                         "tile 130 exchange 0 0x301\n"  // logical 5: exchange state
                         "tile 1117 receive-error 7\n"  // logical 700: receive error Modification
                         "tile 192 context 4 exception 5\n"       // logical 6: FloatingPoint
                         "tile 64 context 1 status-word 0x92\n";  // logical 2: InvalidOperand

// The objects of the tiles that differ from a running tile with nothing of note.
std::map<std::uint16_t, TileFields> special_tiles() {
    // Keyed by logical tile, each key equal to its .logical. Logical 1's context states list
    // supervisor context 0 first: context 3 inactive (0) and context 5 stopped (2) change its
    // object but add no flag. Logical 6's exception and logical 2's status word are absent here;
    // they only show with --workers, which the second test adds.
    return {
        {1, {.logical = 1, .context_states = {1, 1, 1, 0, 1, 2, 1}}},
        {2,
         {.logical = 2,
          .supervisor = "stopped",
          .context_states = {2, 1, 1, 1, 1, 1, 1},
          .receive_error = "Address",
          .incoming_dcount = 4,
          .exchange_control = 0xA1F,
          .flags = {"receive_error", "supervisor_stopped", "exchange_state"}}},
        {3, {.logical = 3, .supervisor = "inactive", .context_states = {0, 1, 1, 1, 1, 1, 1}}},
        {5, {.logical = 5, .exchange_control = 0x301, .flags = {"exchange_state"}}},
        {700, {.logical = 700, .receive_error = "Modification", .flags = {"receive_error"}}},
    };
}

std::string expected_tiles(const std::map<std::uint16_t, TileFields>& special) {
    std::string text;
    // 1472 is the card's tile count, as the summary's "tiles":1472 says; every logical tile gets
    // exactly one line, in logical order.
    for (std::uint16_t logical = 0; logical < 1472; ++logical) {
        const auto found = special.find(logical);
        // A tile not in the map is written with only its logical number set, that is, a running
        // tile with nothing of note.
        text += expected::tile_object(found != special.end() ? found->second
                                                             : TileFields{.logical = logical}) +
                "\n";
    }
    return text;
}

// The classes of CARD without --workers: the running tiles with nothing of note, then one class
// per tile that differs, each an outlier.
std::string expected_classes() {
    using expected::ClassFields;
    // Every tile but the four that differ in ways shown without --workers: 1472 − 4 = 1468, the
    // count in the first class's region. Logical 1 and 6 stay in this class, since their
    // differences only show with --workers.
    std::vector<std::uint16_t> running;
    for (std::uint16_t logical = 0; logical < 1472; ++logical) {
        if (logical != 2 && logical != 3 && logical != 5 && logical != 700) {
            running.push_back(logical);
        }
    }
    // The common class comes first, then one class per outlier in logical order. Its region spans
    // rows 0–22 and columns 0–63, 23 × 64 = 1472 cells, though it holds 1468 tiles.
    const ClassFields classes[] = {
        {.tiles = running,
         .regions = R"({"rows":[0,22],"columns":[0,63],"tiles":1468})",
         .command = "exchange_live_state --tile 0",
         .outlier = false},
        {.tiles = {2},
         .supervisor = R"("stopped")",
         .receive_error = R"("Address")",
         .exchange_state = true,
         .flags = {"receive_error", "supervisor_stopped", "exchange_state"},
         .regions = R"({"rows":[1,1],"columns":[0,0],"tiles":1})",
         .command = "exchange_live_state --tile 2"},
        {.tiles = {3},
         .supervisor = R"("inactive")",
         .regions = R"({"rows":[1,1],"columns":[2,2],"tiles":1})",
         .command = "exchange_live_state --tile 3"},
        {.tiles = {5},
         .exchange_state = true,
         .flags = {"exchange_state"},
         .regions = R"({"rows":[2,2],"columns":[2,2],"tiles":1})",
         .command = "exchange_live_state --tile 5"},
        {.tiles = {700},
         .receive_error = R"("Modification")",
         .flags = {"receive_error"},
         .regions = R"({"rows":[17,17],"columns":[29,29],"tiles":1})",
         .command = "exchange_live_state --tile 700"},
    };
    std::string text;
    for (const auto& c : classes) {
        text += expected::class_object(c) + "\n";
    }
    return text;
}

TEST(JsonOutput, OneObjectPerTileThenOnePerClassThenTheSummary) {
    const auto run = run_triage(CARD, {"--json"});
    // FLAGGED because three tiles carry flags, logical 2, 5 and 700; logical 3's inactive
    // supervisor is counted under supervisors but flags nothing.
    EXPECT_EQ(run.status, FLAGGED);
    EXPECT_EQ(run.err, "");
    // Compared whole once the run and card objects are set aside, so tiles, classes and summary
    // must match byte for byte. The summary's counts trace back to CARD: running 1470 = 1472 − 1
    // stopped − 1 inactive, and exchange_state 2 are logical 2 and 5.
    EXPECT_EQ(expected::text_after_run_and_card(run.out),
              expected_tiles(special_tiles()) + expected_classes() +
                  R"({"type":"summary","device":"/dev/vek0","tiles":1472,"flagged":3,)"
                  R"("unreadable":0,"supervisors":{"running":1470,"stopped":1,"inactive":1},)"
                  R"("receive_errors":{"InstructionClash":0,"InstructionFetchClash":0,)"
                  R"("Address":1,"Workers":0,"DataBreak":0,"Configuration":0,"Modification":1},)"
                  R"("exchange_state":2,"progress":null,"worker_exceptions":null,)"
                  R"("classes":5,"outliers":4,"crash_protection":true,)"
                  R"("interrupted":null})"
                  "\n");
    expect_card_unchanged(run);
    // A plain read, without --progress or --workers, makes no stop request on the card.
    EXPECT_EQ(run.card->counters().stops, 0U);
}

TEST(JsonOutput, WorkersAddTheirStatusWordsAndExceptions) {
    const auto run = run_triage(CARD, {"--workers", "--json"});
    EXPECT_EQ(run.status, FLAGGED);
    auto special = special_tiles();
    // Every tile gets a workers array once --workers is given; quiet is the array for a tile whose
    // workers report nothing.
    const std::string quiet = expected::workers_array({});
    for (std::uint16_t logical = 0; logical < 1472; ++logical) {
        // try_emplace keeps the entries from special_tiles and adds a plain one for each other
        // tile, so the loop leaves 1472 entries, each then given the quiet array.
        special.try_emplace(logical, TileFields{.logical = logical});
        special[logical].workers = quiet;
    }
    // Logical 2's first worker, context 1 on the card, reports status word 0x92; its flags gain
    // worker_exception, placed before exchange_state.
    special[2].workers = expected::workers_array({{{0x92, "InvalidOperand"}}});
    special[2].flags = {"receive_error", "supervisor_stopped", "worker_exception",
                        "exchange_state"};
    // Logical 6's card line sets context 4, the fourth worker entry; its status word is expected
    // as 0x50.
    special[6].workers = expected::workers_array({{{}, {}, {}, {0x50, "FloatingPoint"}}});
    special[6].flags = {"worker_exception"};
    // A worker's exception puts its tile in a class of its own, shown by the worker report.
    const auto classes = objects_of_type(run.out, "class");
    // Six classes: the five of the plain run plus one for logical 6, which falls between 5 and 700
    // in logical order, hence index 4.
    ASSERT_EQ(classes.size(), 6U) << run.out;
    EXPECT_EQ(classes[4],
              expected::class_object({.tiles = {6},
                                      .worker_exceptions = R"("FloatingPoint")",
                                      .flags = {"worker_exception"},
                                      .regions = R"({"rows":[3,3],"columns":[0,0],"tiles":1})",
                                      .command = "exchange_live_state --workers --tile 6"}));
    // Only logical 6's class is checked above, so the class objects are dropped and only tiles and
    // summary are compared whole; flagged 4 adds logical 6 to the three, and outliers 5 adds its
    // class.
    std::string tiles_and_summary;
    for (const std::string& line : expected::after_run_and_card(run.out)) {
        if (!line.starts_with(R"({"type":"class")")) {
            tiles_and_summary += line + "\n";
        }
    }
    EXPECT_EQ(tiles_and_summary,
              expected_tiles(special) +
                  R"({"type":"summary","device":"/dev/vek0","tiles":1472,"flagged":4,)"
                  R"("unreadable":0,"supervisors":{"running":1470,"stopped":1,"inactive":1},)"
                  R"("receive_errors":{"InstructionClash":0,"InstructionFetchClash":0,)"
                  R"("Address":1,"Workers":0,"DataBreak":0,"Configuration":0,"Modification":1},)"
                  R"("exchange_state":2,"progress":null,"worker_exceptions":{)"
                  R"("RetirementBreak":0,"PatchedBreak0":0,"PatchedBreak1":0,"BreakOnSync":0,)"
                  R"("FloatingPoint":1,"MemoryConflict":0,"InvalidExchangeConfiguration":0,)"
                  R"("InvalidMemoryAddress":0,"InvalidOperand":1,"InvalidProgramCounter":0,)"
                  R"("DataBreak":0,"InvalidInstruction":0,"ExchangeError":0,"MemoryError":0,)"
                  R"("InstructionBreak":0},"classes":6,"outliers":5,"crash_protection":true,)"
                  R"("interrupted":null})"
                  "\n");
    expect_card_unchanged(run);
}

// The seconds since the epoch of an RFC 3339 UTC time "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::time_t utc_seconds(const std::string& text) {
    // Only the date and whole seconds are parsed: the format stops before the fraction and "Z",
    // and timegm reads the fields as UTC rather than local time.
    std::tm parts{};
    EXPECT_NE(::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &parts), nullptr) << text;
    return ::timegm(&parts);
}

TEST(JsonOutput, TheRunAndTheCardSayWhereTheReadingCameFrom) {
    // before and after bracket the run in whole seconds; the run object's time must lie between
    // them.
    const auto before = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    const auto run = run_triage(CARD, {"--progress", "--samples", "2", "--interval", "0ms",
                                       "--workers", "--json", "--device=/dev/vek0"});
    const auto after = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    const auto objects = lines(run.out);
    ASSERT_EQ(objects_of_type(run.out, "tile").size(), 1472U);

    char host[256] = {};
    // Passing one byte less than the buffer keeps its last byte zero, so the name stays terminated
    // even if it is cut short.
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    // The options object echoes the command line: --device=/dev/vek0 appears in the devices list,
    // --samples 2 and --interval 0ms in progress, and options not given as null or false.
    const std::regex run_object(
        R"re(\{"type":"run","format":1,"time":"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)",)re"
        R"re("host":"([^"]*)","command":"vek-triage","version":"([^"]*)",)re"
        R"re("options":\{"devices":\["/dev/vek0"\],"all":false,)re"
        R"re("progress":\{"samples":2,"interval_ms":0\},)re"
        R"re("workers":true,"output":"json","svg":null,"output_file":null,)re"
        R"re("program":null,"flagged_tiles":false,"watch_ms":null\}\})re");
    std::smatch found;
    // objects[0] must match the run object as a whole line; groups 1 to 3 capture its time, host
    // and version.
    ASSERT_TRUE(std::regex_match(objects[0], found, run_object)) << objects[0];
    const std::time_t time = utc_seconds(found[1]);
    EXPECT_GE(time, before);
    EXPECT_LE(time, after);
    EXPECT_EQ(found[2], std::string(host));
    EXPECT_EQ(found[3], std::string(vek_version::VERSION));

    // The simulated card's node is no character device: the kernel tells nothing of it. When
    // the card was released, to the nanosecond, and how long it was held.
    const std::regex card_object(
        R"re(\{"type":"card","device":"/dev/vek0","identity":null,)re"
        R"re("read_at":"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)\.\d{9}Z","walk_duration_ns":(\d+)\})re");
    // The card's read_at must lie between the run's start time and the end of the test's run,
    // compared in whole seconds after its nine fractional digits are dropped.
    ASSERT_TRUE(std::regex_match(objects[1], found, card_object)) << objects[1];
    EXPECT_GE(utc_seconds(found[1].str()), time);
    EXPECT_LE(utc_seconds(found[1].str()), after);
    EXPECT_GT(std::stoll(found[2]), 0);
    // Indices 2 through 1473 are the 1472 tile objects, right after run and card; the classes sit
    // between them and the summary, which ends the output.
    for (std::size_t i = 2; i < 1474; ++i) {
        ASSERT_TRUE(objects[i].starts_with(R"({"type":"tile","device":"/dev/vek0",)")) << i;
    }
    EXPECT_TRUE(objects.back().starts_with(R"({"type":"summary",)"));
}

}  // namespace
}  // namespace vek_triage::end_to_end
