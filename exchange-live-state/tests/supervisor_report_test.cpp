// The supervisor exchange report of the built tool on simulated cards.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "expected_texts.hpp"
#include "tool_run.hpp"

namespace exchange_live_state::end_to_end {
namespace {

using expected::supervisor_line;

// The line of a running supervisor with nothing of note.
std::string idle_line(std::uint16_t logical, std::uint16_t physical) {
    // An idle tile's line names only its logical and physical numbers and leaves every other field
    // of supervisor_line at its default.
    return supervisor_line({.logical = logical, .physical = physical});
}

// Whether any instruction word `word` was started on the card.
bool ran_instruction(const vek_sim::Card& card, std::uint32_t word) {
    // Goes through every access the card recorded during the run. A write of `word` to register 3
    // counts as that instruction being started.
    for (const auto& record : card.accesses()) {
        if (record.reg == 3 && (record.flags & vek_sim::ACCESS_WRITE) != 0 &&
            record.value == word) {
            return true;
        }
    }
    return false;
}

// With no arguments, the idle card prints logical tiles 0 to 3, which are physical 0, 2, 64 and
// 66. Without --program-counter the run must not start instruction word 0x41000000.
TEST(SupervisorReport, IdleCardPrintsTilesZeroToThree) {
    const auto run = run_tool(IDLE_CARD, {});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(lines(run.out),
              (std::vector{idle_line(0, 0), idle_line(1, 2), idle_line(2, 64), idle_line(3, 66)}));
    expect_card_unchanged(run);
    EXPECT_FALSE(ran_instruction(*run.card, 0x41000000)) << "the program counter was read";
}

// Each case sets one condition on logical tile 900 (physical 613) and expects exactly one line
// after the four idle ones. For example, "exchange 0 0xa1f" must print exchangeCtl=0x00000a1f,
// padded to eight hex digits.
TEST(SupervisorReport, EachConditionAloneSelectsATile) {
    const std::pair<const char*, const char*> cases[] = {
        {"context 0 state 0", "context=0 ererr=None dcount=0 exchangeCtl=0x00000000"},
        {"context 0 state 2", "context=2 ererr=None dcount=0 exchangeCtl=0x00000000"},
        {"context 0 state 3", "context=3 ererr=None dcount=0 exchangeCtl=0x00000000"},
        {"receive-error 2",
         "context=1 ererr=InstructionFetchClash dcount=0 exchangeCtl=0x00000000"},
        {"exchange 12 0", "context=1 ererr=None dcount=12 exchangeCtl=0x00000000"},
        {"exchange 0 0xa1f", "context=1 ererr=None dcount=0 exchangeCtl=0x00000a1f"},
    };
    for (const auto& [setting, fields] : cases) {
        // Tags any failure in this pass with the scenario setting that caused it.
        SCOPED_TRACE(setting);
        const auto run = run_tool(IDLE_CARD + tile(900, setting), {});
        EXPECT_EQ(run.status, 0) << run.err;
        const auto printed = lines(run.out);
        ASSERT_EQ(printed.size(), 5U);
        EXPECT_EQ(printed[4], fmt::format("logical=900 physical=613 {} incomingMuxPair=0 "
                                          "incomingFormat=0",
                                          fields));
        expect_card_unchanged(run);
    }
}

// Explicit tiles are printed in ascending order and only once, whatever order or repeats the
// arguments have. Tile 100 carries an exchange setting but is not printed unless asked for.
// Numbers above 1471, including 5000 and 65535, print nothing and still exit 0.
TEST(SupervisorReport, ExplicitTilesFilterTheAscendingWalk) {
    const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
        {{"--tile", "9", "--tile", "4"}, {idle_line(4, 128), idle_line(9, 258)}},
        {{"--tile", "4", "--tile", "4"}, {idle_line(4, 128)}},
        {{"--tile", "7", "--tile", "3", "--tile", "7"}, {idle_line(3, 66), idle_line(7, 194)}},
        {{"--tile", "5000"}, {}},
        {{"--tile", "1471", "--tile", "1472", "--tile", "65535"}, {idle_line(1471, 63)}},
    };
    for (const auto& [arguments, expected] : cases) {
        const auto run = run_tool(IDLE_CARD + tile(100, "exchange 1 1"), arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(lines(run.out), expected);
        expect_card_unchanged(run);
    }
}

// Tile 6's pc of 0xfffffffc checks that the full 32-bit value is printed as eight hex digits.
// Without the flag, the same card gives the plain idle line and instruction 0x41000000 is never
// started.
TEST(SupervisorReport, ProgramCounterOnRequest) {
    const std::string card =
        IDLE_CARD + tile(5, "context 0 pc 0x400") + tile(6, "context 0 pc 0xfffffffc");
    const auto with_pc = run_tool(card, {"--tile", "5", "--tile", "6", "--program-counter"});
    EXPECT_EQ(with_pc.status, 0) << with_pc.err;
    EXPECT_EQ(with_pc.out,
              "logical=5 physical=130 context=1 ererr=None dcount=0 exchangeCtl=0x00000000 "
              "incomingMuxPair=0 incomingFormat=0 pc=0x00000400\n" +
                  idle_line(6, 192) + " pc=0xfffffffc\n");
    expect_card_unchanged(with_pc);

    const auto without_pc = run_tool(card, {"--tile", "5"});
    EXPECT_EQ(without_pc.out, idle_line(5, 130) + "\n");
    EXPECT_FALSE(ran_instruction(*without_pc.card, 0x41000000));
}

// Every field is set to its largest value to show that none is cut short. Special 0xa1 comes out
// as incomingMuxPair and special 0xa3 as incomingFormat. Receive error 7 is printed as
// Modification.
TEST(SupervisorReport, ShowsTheExchangeSpecialRegistersOfAStoppedSupervisor) {
    const auto run =
        run_tool(IDLE_CARD + tile(700, "context 0 state 2") +
                     tile(700, "context 0 special 0xa1 4294967295") +
                     tile(700, "context 0 special 0xa3 163") + tile(700, "receive-error 7") +
                     tile(700, "exchange 4294967295 0xffffffff"),
                 {"--tile", "700"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "logical=700 physical=1117 context=2 ererr=Modification dcount=4294967295 "
              "exchangeCtl=0xffffffff incomingMuxPair=4294967295 incomingFormat=163\n");
    expect_card_unchanged(run);
}

// `faults` is appended to IDLE_CARD, and `report` is the exact standard error expected.
// `lines_before` is the number of tile lines printed before the failing tile.
struct MidScanFailure {
    const char* name;
    std::string faults;
    std::vector<std::string> arguments;
    std::string report;
    std::size_t lines_before;
};

// A failing read ends the run with status 1 and an error naming the tile and register. Lines
// already printed are kept. In the stop-timeout case, tile 700 has dcount 1 and would be the fifth
// line, so tiles 0 to 3 (four lines) come before the error.
TEST(SupervisorReport, AFailureEndsTheRunWithTheTilesNoteAndKeepsEarlierLines) {
    const MidScanFailure cases[] = {
        {"stop timeout",
         tile(700, "exchange 1 0") + tile(700, "context 0 never-stops"),
         {},
         "Error: read tile 700 INCOMING_MUXPAIR\n\nCaused by:\n"
         "    device timeout: stopping tile context\n",
         4},
        {"instruction failure",
         tile(5, "fail-instruction 2 status 0x15"),
         {"--tile", "5"},
         "Error: read tile 5 INCOMING_MUXPAIR\n\nCaused by:\n"
         "    invalid device data: TDI instruction failed with status 0x15\n",
         0},
        {"format read",
         tile(2, "fail-instruction 6 status 0x1"),
         {},
         "Error: read tile 2 INCOMING_FORMAT\n\nCaused by:\n"
         "    invalid device data: TDI instruction failed with status 0x1\n",
         2},
        {"program counter",
         tile(3, "busy forever"),
         {"--program-counter"},
         "Error: read tile 3 PC\n\nCaused by:\n    device timeout: TDI instruction\n",
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = run_tool(IDLE_CARD + c.faults, c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.report);
        const auto printed = lines(run.out);
        ASSERT_EQ(printed.size(), c.lines_before);
        for (std::size_t i = 0; i < printed.size(); ++i) {
            // The trailing space keeps "logical=1" from also matching "logical=10", so the kept
            // lines must be tiles 0, 1, 2 … in order.
            EXPECT_TRUE(printed[i].starts_with(fmt::format("logical={} ", i))) << printed[i];
        }
        // A run that ends in an error must still leave the card unchanged.
        expect_card_unchanged(run);
    }
}

}  // namespace
}  // namespace exchange_live_state::end_to_end
