// The instruction channel: what the two instruction words do, when their effect happens, the
// failures the card reports, and instructions run in running contexts.

#include <gtest/gtest.h>

#include "card_test_support.hpp"

namespace vek_sim {
namespace {

using card_test::make_card;
using card_test::TileHost;

// Tile 1's contexts 0 through 6 are all stopped (state 2), so instructions there are no violation.
// Context 4 carries the values the tests read back: M5 0x5555, M0 0x1000, special 0xa1 0xa1a1 and
// pc 0x4242.
constexpr const char* STOPPED_TILE =
    "tiles 2\n"
    "tile 1 context 0..6 state 2\n"
    "tile 1 context 4 m 5 0x5555\n"
    "tile 1 context 4 m 0 0x1000\n"
    "tile 1 context 4 special 0xa1 0xa1a1\n"
    "tile 1 context 4 pc 0x4242\n";

TEST(CardInstruction, PutDebugDataCopiesAnMRegisterToTheDataRegister) {
    Card card = make_card(STOPPED_TILE);
    TileHost host(card, 1);
    // run() returns the instruction status, where 0 is success. The data register then holds M5 of
    // context 4.
    EXPECT_EQ(host.run(4, 0x43508070), 0u);
    EXPECT_EQ(host.read(TDI_DATA), 0x5555u);
    EXPECT_EQ(host.run(4, 0x43008070), 0u);
    EXPECT_EQ(host.read(TDI_DATA), 0x1000u);
}

TEST(CardInstruction, GetSpecialCopiesASpecialRegisterIntoAnMRegister) {
    Card card = make_card(STOPPED_TILE);
    TileHost host(card, 1);
    // The word names special 0xa1 and M0, so M0 receives that special's 0xa1a1.
    EXPECT_EQ(host.run(4, 0x410000A1), 0u);
    EXPECT_EQ(card.m_register(1, 4, 0), 0xA1A1u);
    EXPECT_EQ(host.run(4, 0x41070000), 0u);
    EXPECT_EQ(card.m_register(1, 4, 7), 0x4242u) << "special 0 is the program counter";
    host.write(TDI_DATA, 0xD00D);
    EXPECT_EQ(host.run(4, 0x41020070), 0u) << "special 0x70 is the data register";
    EXPECT_EQ(card.m_register(1, 4, 2), 0xD00Du);
    EXPECT_EQ(card.m_register(1, 3, 2), 0u) << "another context of the tile is untouched";
}

TEST(CardInstruction, TheEffectHappensWhenAStatusReadFirstShowsItDone) {
    // busy 2 makes the first two status reads after each instruction report busy (0x8).
    Card card = make_card(std::string(STOPPED_TILE) + "tile 1 busy 2\n");
    TileHost host(card, 1);
    host.write(TDI_DATA, 0xBEEF);
    host.start(4, 0x43508070);
    // Reading TDI_DATA does not advance the instruction. Only status reads count toward
    // completion.
    EXPECT_EQ(host.read(TDI_DATA), 0xBEEFu) << "too early: the instruction is still running";
    EXPECT_EQ(host.read(TDI_INSTRUCTION_STATUS), 0x8u);
    EXPECT_EQ(host.read(TDI_INSTRUCTION_STATUS), 0x8u);
    EXPECT_EQ(host.read(TDI_DATA), 0xBEEFu);
    // The third status read is the first to show done (0). The copy of M5 happens at that read, so
    // the next data read gives 0x5555.
    EXPECT_EQ(host.read(TDI_INSTRUCTION_STATUS), 0x0u);
    EXPECT_EQ(host.read(TDI_DATA), 0x5555u);
    EXPECT_EQ(host.read(TDI_INSTRUCTION_STATUS), 0x0u) << "done stays done";
}

// One malformed start: control goes to TDI_INSTRUCTION_CONTROL, context to
// TDI_INSTRUCTION_CONTEXT, word to TDI_INSTRUCTION, and status is the expected
// TDI_INSTRUCTION_STATUS.
struct FailureCase {
    const char* name;
    std::uint32_t control;
    std::uint32_t context;
    std::uint32_t word;
    std::uint32_t status;
};

class CardInstructionFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CardInstructionFailure, IsReportedAndHasNoEffect) {
    const FailureCase& c = GetParam();
    Card card = make_card(STOPPED_TILE);
    TileHost host(card, 1);
    // Data is preset to 0x77 so that any effect of the failed instruction would show as a changed
    // data register.
    host.write(TDI_DATA, 0x77);
    host.write(TDI_INSTRUCTION_CONTROL, c.control);
    host.write(TDI_INSTRUCTION_CONTEXT, c.context);
    host.write(TDI_INSTRUCTION, c.word);
    EXPECT_EQ(host.read(TDI_INSTRUCTION_STATUS), c.status);
    EXPECT_EQ(host.read(TDI_DATA), 0x77u);
    EXPECT_EQ(card.counters().instructions_failed, 1u);
}

// Each fault has its own status bit: 0x1 for control other than 6, 0x2 for a context the tile
// lacks, 0x4 for a word it does not know. Everything trips all three, 0x1 | 0x2 | 0x4 = 0x7.
// GetWithOtherBits sets one extra bit, giving 0x410101A1.
INSTANTIATE_TEST_SUITE_P(Cases, CardInstructionFailure,
                         ::testing::Values(FailureCase{"ControlNotSix", 5, 4, 0x43508070, 0x1},
                                           FailureCase{"ContextSeven", 6, 7, 0x43508070, 0x2},
                                           FailureCase{"UnknownWord", 6, 4, 0x43508071, 0x4},
                                           FailureCase{"PutWithOtherBits", 6, 4, 0x4350807F, 0x4},
                                           FailureCase{"GetWithOtherBits", 6, 4, 0x410100A1 | 0x100,
                                                       0x4},
                                           FailureCase{"Everything", 0, 9, 0, 0x7}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(CardInstruction, FailureOfTheNthInstructionOfTheTile) {
    // The tile's second instruction fails with status 0x15 whatever its word. Counting is per
    // tile, so the first and third instructions succeed.
    Card card = make_card(std::string(STOPPED_TILE) + "tile 1 fail-instruction 2 status 0x15\n");
    TileHost host(card, 1);
    EXPECT_EQ(host.run(4, 0x43508070), 0u);
    // Clearing data first makes the failed copy's lack of effect visible, since success would
    // bring back 0x5555.
    host.write(TDI_DATA, 0);
    EXPECT_EQ(host.run(4, 0x43508070), 0x15u);
    EXPECT_EQ(host.read(TDI_DATA), 0u) << "a failed instruction has no effect";
    EXPECT_EQ(host.run(4, 0x43508070), 0u);
    EXPECT_EQ(host.read(TDI_DATA), 0x5555u);
}

TEST(CardInstruction, CompletionStatusWithHighBitsIsStillSuccess) {
    // The completion status sets bit 0x10 on success. That bit is outside the failure bits 0x1 to
    // 0x8, so the copy still takes effect.
    Card card = make_card(std::string(STOPPED_TILE) + "tile 1 completion-status 0x10\n");
    TileHost host(card, 1);
    EXPECT_EQ(host.run(4, 0x43508070), 0x10u);
    EXPECT_EQ(host.read(TDI_DATA), 0x5555u);
}

TEST(CardInstruction, BusyForeverNeverCompletes) {
    Card card = make_card(std::string(STOPPED_TILE) + "tile 1 busy forever value 0xd\n");
    TileHost host(card, 1);
    host.start(4, 0x43508070);
    // 2000 polls each returning 0xD show that "forever" never completes. Data stays at the card's
    // initial 0.
    for (int poll = 0; poll < 2000; ++poll) {
        ASSERT_EQ(host.read(TDI_INSTRUCTION_STATUS), 0xDu);
    }
    EXPECT_EQ(host.read(TDI_DATA), 0u);
}

TEST(CardInstruction, BusyCountAppliesToEveryInstructionOfTheTile) {
    Card card = make_card(std::string(STOPPED_TILE) + "tile 1 busy 3\n");
    TileHost host(card, 1);
    // The busy count restarts with each instruction: three busy polls, then done, twice over.
    for (int instruction = 0; instruction < 2; ++instruction) {
        host.start(4, 0x43508070);
        for (int poll = 0; poll < 3; ++poll) {
            EXPECT_EQ(host.read(TDI_INSTRUCTION_STATUS), 0x8u);
        }
        EXPECT_EQ(host.read(TDI_INSTRUCTION_STATUS), 0u);
    }
    TileHost other(card, 0);
    // Tile 0 has no busy setting, so its run completes at once with status 0.
    EXPECT_EQ(other.run(0, 0x43008070), 0u);
}

TEST(CardInstruction, ANewInstructionReplacesOneThatNeverCompleted) {
    Card card = make_card(std::string(STOPPED_TILE) + "tile 1 busy 1\n");
    TileHost host(card, 1);
    // After one busy poll this start is abandoned. The M0 check below shows it never took effect.
    host.start(4, 0x410000A1);  // would set M0; never polled to completion
    EXPECT_EQ(host.read(TDI_INSTRUCTION_STATUS), 0x8u);
    EXPECT_EQ(host.run(4, 0x43008070), 0u);
    EXPECT_EQ(host.read(TDI_DATA), 0x1000u);
    EXPECT_EQ(card.m_register(1, 4, 0), 0x1000u);
}

TEST(CardInstruction, AnInstructionInARunningContextIsAViolation) {
    // Tile 1 runs (default supervisor state 1), tile 2's supervisor is inactive (state 0), and
    // tile 0 is stopped below. Only the running one may count as a violation.
    Card card = make_card("tiles 3\ndefault supervisor state 1\ntile 2 context 0 state 0\n");
    TileHost running(card, 1);
    EXPECT_EQ(running.run(0, 0x43008070), 0u) << "the card still runs it";
    TileHost inactive(card, 2);
    EXPECT_EQ(inactive.run(0, 0x43008070), 0u);
    TileHost stopped(card, 0);
    stopped.write(TDI_RUN_BREAK, 1);
    // Reading the state shows the stop, so the instruction that follows runs in a stopped context.
    EXPECT_EQ(stopped.state(0), 2u);
    EXPECT_EQ(stopped.run(0, 0x43008070), 0u);

    EXPECT_EQ(card.violations(), 1u);
    std::vector<AccessRecord> flagged;
    for (const AccessRecord& access : card.accesses()) {
        if (access.flags & ACCESS_VIOLATION) {
            flagged.push_back(access);
        }
    }
    ASSERT_EQ(flagged.size(), 1u);
    EXPECT_EQ(flagged[0].tile, 1u);
    EXPECT_EQ(flagged[0].reg, TDI_INSTRUCTION);
    EXPECT_EQ(flagged[0].value, 0x43008070u);
}

TEST(CardInstruction, AStopNotYetShownStillCountsAsRunning) {
    // A stop counts only once a status read has shown it, so an instruction right after the
    // run-break write is still in a running context.
    Card card = make_card("tiles 1\ndefault supervisor state 1\n");
    TileHost host(card, 0);
    host.write(TDI_RUN_BREAK, 1);
    host.run(0, 0x43008070);  // without polling TDI_STATUS first
    EXPECT_EQ(card.violations(), 1u);
}

}  // namespace
}  // namespace vek_sim
