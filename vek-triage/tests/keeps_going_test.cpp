// A read that fails for one tile marks that tile and the walk goes on: past a supervisor that
// never stops and past a tile whose instructions never complete, leaving the card as loaded.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "expected_json.hpp"
#include "triage_run.hpp"

namespace vek_triage::end_to_end {
namespace {

// Tile numbers are physical; the comments name the logical tiles.
const std::string TROUBLED_CARD = IDLE_CARD +
                                  "tile 130 context 0 never-stops\n"  // logical 5
                                  "tile 260 busy forever\n"           // logical 100
                                  "tile 1117 receive-error 3\n";      // logical 700

TEST(KeepsGoing, PastAContextThatNeverStopsAndAnInstructionThatNeverCompletes) {
    const auto run = run_triage(TROUBLED_CARD, {"--progress", "--samples", "2", "--interval", "0ms",
                                                "--workers", "--json"});
    EXPECT_EQ(run.status, FLAGGED);
    EXPECT_EQ(run.err, "");
    const auto objects = expected::after_run_and_card(run.out);
    ASSERT_EQ(objects_of_type(run.out, "tile").size(), 1472U);
    const std::string quiet_workers = expected::workers_array({});
    // The worker reads come first: logical 5's supervisor fails only its program counter.
    EXPECT_EQ(objects[5], expected::tile_object(
                              {.logical = 5,
                               .workers = quiet_workers,
                               .error = R"({"read":"program counter","message":"device timeout: )"
                                        R"(stopping tile context"})",
                               .flags = {"unreadable"}}));
    // Logical 100's first worker read fails; nothing more of it is read.
    EXPECT_EQ(
        objects[100],
        expected::tile_object(
            {.logical = 100,
             .workers = "[null,null,null,null,null,null]",
             .error = R"({"read":"worker 1 status","message":"device timeout: TDI instruction"})",
             .flags = {"unreadable"}}));
    // The tiles after them were read in full.
    for (const std::size_t logical : {6U, 101U, 700U, 1471U}) {
        EXPECT_NE(objects[logical].find(R"("pc_samples":[)"), std::string::npos) << logical;
        EXPECT_NE(objects[logical].find(R"("error":null)"), std::string::npos) << logical;
    }
    EXPECT_NE(objects[700].find(R"("receive_error":"Address")"), std::string::npos);
    EXPECT_NE(objects.back().find(R"("unreadable":2,)"), std::string::npos) << objects.back();
    expect_card_unchanged(run);
}

TEST(KeepsGoing, TheTextNamesEachUnreadableTileAndWhy) {
    const auto run = run_triage(TROUBLED_CARD, {"--progress", "--samples", "2", "--interval", "0ms",
                                                "--workers", "--flagged-tiles"});
    EXPECT_EQ(run.status, FLAGGED);
    const auto all = lines(run.out);
    // The map's rows follow the line of column numbers.
    const auto columns = std::find(
        all.begin(), all.end(),
        "     " + std::string("0123456789012345678901234567890123456789012345678901234567890123"));
    ASSERT_NE(columns, all.end()) << run.out;
    const auto row = [&](std::size_t r) { return *(columns + 1 + static_cast<long>(r)); };
    const auto has = [&](const std::string& line) {
        return std::find(all.begin(), all.end(), line) != all.end();
    };
    EXPECT_TRUE(has("unreadable: 2 tiles")) << run.out;
    EXPECT_TRUE(
        has("logical 5, physical 130 (row 2, column 2): unreadable: program counter: "
            "device timeout: stopping tile context"))
        << run.out;
    EXPECT_TRUE(
        has("logical 100, physical 260 (row 4, column 4): unreadable: worker 1 status: "
            "device timeout: TDI instruction"))
        << run.out;
    // The summary names the running supervisors left unsampled, and why.
    EXPECT_TRUE(
        has("  not sampled: logical 100 (worker 1 status: device timeout: TDI instruction)"))
        << run.out;
    EXPECT_TRUE(has("    (program counter: device timeout: stopping tile context)")) << run.out;
    // On the map (column c at 5 + c): '?' at row 2 column 2 and at row 4 column 4, 'E' at row
    // 17 column 29.
    EXPECT_EQ(row(2).at(5 + 2), '?') << row(2);
    EXPECT_EQ(row(4).at(5 + 4), '?') << row(4);
    EXPECT_EQ(row(17).at(5 + 29), 'E') << row(17);
    expect_card_unchanged(run);
}

}  // namespace
}  // namespace vek_triage::end_to_end
