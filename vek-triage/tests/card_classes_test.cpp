// The classes of whole simulated cards: the hung example exactly, a card whose every supervisor
// stopped alike in a few lines, and the outliers named.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expected_json.hpp"
#include "triage_run.hpp"

namespace vek_triage::end_to_end {
namespace {

// Every logical tile of a 1472-tile card in ascending order, except those listed.
std::vector<std::uint16_t> all_but(std::vector<std::uint16_t> left_out) {
    std::vector<std::uint16_t> tiles;
    for (std::uint16_t logical = 0; logical < 1472; ++logical) {
        if (std::find(left_out.begin(), left_out.end(), logical) == left_out.end()) {
            tiles.push_back(logical);
        }
    }
    return tiles;
}

TEST(CardClasses, TheHungCardsClassesExactly) {
    const auto run = run_triage(example_card("hung.card"), {"--progress", "--workers", "--json"});
    // A card with flagged tiles ends with the FLAGGED status; stderr is shown if not.
    EXPECT_EQ(run.status, FLAGGED) << run.err;
    const std::vector<std::uint16_t> stuck = {480, 481, 482, 483, 484, 485,
                                              526, 527, 528, 529, 531};
    const std::vector<std::uint16_t> errors = {950, 951, 952, 953, 979, 981};
    // 11 stuck, 6 with errors and 4 more make 21 flagged tiles, leaving 1472 − 21 = 1451 in the
    // first class, as its region count says.
    std::vector<std::uint16_t> flagged = stuck;
    flagged.insert(flagged.end(), errors.begin(), errors.end());
    flagged.insert(flagged.end(), {5, 530, 978, 980});
    // 0x0002c4a0 is 181408; the stuck cluster and tile 530 share this pc.
    const std::string stuck_pc = R"("pc":181408,"pc_hex":"0x0002c4a0")";
    const expected::ClassFields classes[] = {
        {.tiles = all_but(flagged),
         .progressing = "true",
         .regions = R"({"rows":[0,22],"columns":[0,63],"tiles":1451})",
         .command = "exchange_live_state --tile 0",
         .outlier = false},
        // The cluster waiting at the sync: one block of the card, 11 of its 12 places.
        {.tiles = stuck,
         .progressing = "false",
         .pc = stuck_pc,
         .flags = {"not_progressing"},
         .regions = R"({"rows":[10,12],"columns":[20,23],"tiles":11})",
         .command = "exchange_live_state --program-counter --tile 480"},
        // The region with receive errors, split in two by the two stopped supervisors.
        {.tiles = errors,
         .receive_error = R"("Address")",
         .exchange_state = true,
         .progressing = "true",
         .flags = {"receive_error", "exchange_state"},
         .regions = R"({"rows":[15,16],"columns":[40,40],"tiles":2},)"
                    R"({"rows":[15,16],"columns":[42,43],"tiles":4})",
         .command = "exchange_live_state --tile 950"},
        {.tiles = {978, 980},
         .supervisor = R"("stopped")",
         .receive_error = R"("Address")",
         .exchange_state = true,
         .flags = {"receive_error", "supervisor_stopped", "exchange_state"},
         .regions = R"({"rows":[15,16],"columns":[41,41],"tiles":2})",
         .command = "exchange_live_state --tile 978"},
        {.tiles = {5},
         .exchange_state = true,
         .unreadable = R"("unreadable: program counter: device timeout: stopping tile context")",
         .flags = {"unreadable", "exchange_state"},
         .regions = R"({"rows":[2,2],"columns":[2,2],"tiles":1})",
         .command = "exchange_live_state --tile 5"},
        // The culprit: the worker's exception the cluster waits for.
        {.tiles = {530},
         .progressing = "false",
         .pc = stuck_pc,
         .worker_exceptions = R"("InvalidMemoryAddress")",
         .flags = {"not_progressing", "worker_exception"},
         .regions = R"({"rows":[10,10],"columns":[21,21],"tiles":1})",
         .command = "exchange_live_state --workers --tile 530"},
    };
    // The class objects are compared as one list, so their count and order must match as written.
    std::vector<std::string> expected;
    for (const auto& c : classes) {
        expected.push_back(expected::class_object(c));
    }
    EXPECT_EQ(objects_of_type(run.out, "class"), expected);
    // The summary's tail gives tile 5 as not sampled, one InvalidMemoryAddress, six classes and
    // five outliers.
    EXPECT_TRUE(objects_of_type(run.out, "summary").at(0).ends_with(
        R"("not_sampled":[5]},"worker_exceptions":{"RetirementBreak":0,"PatchedBreak0":0,)"
        R"("PatchedBreak1":0,"BreakOnSync":0,"FloatingPoint":0,"MemoryConflict":0,)"
        R"("InvalidExchangeConfiguration":0,"InvalidMemoryAddress":1,"InvalidOperand":0,)"
        R"("InvalidProgramCounter":0,"DataBreak":0,"InvalidInstruction":0,"ExchangeError":0,)"
        R"("MemoryError":0,"InstructionBreak":0},"classes":6,"outliers":5,"crash_protection":true,)"
        R"("interrupted":null})"))
        << run.out;
    // Checks that the run left the simulated card as it was.
    expect_card_unchanged(run);
}

TEST(CardClasses, ACardStoppedAllAlikeReadsInAFewLines) {
    const auto run = run_triage("default supervisor state stopped\n"
                                "tile 0..1471 receive-error Address\n",
                                {});
    EXPECT_EQ(run.status, FLAGGED) << run.err;
    const auto all = lines(run.out);
    // A card where all 1472 tiles are alike yields a single class of five lines at the end.
    EXPECT_LE(all.size(), 45U) << run.out;  // the summary and the map take 37 of them
    EXPECT_TRUE(run.out.ends_with(
        "\n1 class of tiles alike, largest first (no outliers):\n"
        "S 1472 tiles: supervisor stopped (state 2); receive error Address\n"
        "    logical 0\u20131471\n"
        "    rows 0\u201322, columns 0\u201363\n"
        "    look at 0: exchange_live_state --tile 0\n"))
        << run.out;
    // Today's list of every flagged tile, when asked for.
    const auto listed = run_triage("default supervisor state stopped\n"
                                   "tile 0..1471 receive-error Address\n",
                                   {"--flagged-tiles"});
    // --flagged-tiles adds one line per flagged tile, here all 1472, plus two more lines.
    EXPECT_EQ(lines(listed.out).size(), all.size() + 2 + 1472) << listed.out;
}

TEST(CardClasses, OutliersAreNamedBesideTheManyThatRunAlike) {
    // Two tiles with receive errors on an otherwise idle card leave 1470 tiles running alike.
    const auto run = run_triage(IDLE_CARD + "tile 130 receive-error Address\n"
                                               "tile 131 receive-error Address\n",
                                {});
    EXPECT_EQ(run.status, FLAGGED) << run.err;
    EXPECT_NE(run.out.find("\n2 classes of tiles alike, largest first (1 outlier):\n"
                           ". 1470 tiles: supervisor running\n"),
              std::string::npos)
        << run.out;
    // The card text names tiles 130 and 131, yet the outlier class lists logical 5 and 87, so the
    // description does not number tiles logically; both sit in row 2, columns 2–3.
    EXPECT_NE(run.out.find("\nE 2 tiles, outlier: receive error Address; supervisor running\n"
                           "    logical 5, 87\n"
                           "    row 2, columns 2\u20133\n"),
              std::string::npos)
        << run.out;
}

}  // namespace
}  // namespace vek_triage::end_to_end
