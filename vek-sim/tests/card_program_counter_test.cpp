// A running context's program counter moves on each time a resume lets it go again.

#include <gtest/gtest.h>

#include "card_test_support.hpp"

namespace vek_sim {
namespace {

using card_test::make_card;
using card_test::TileHost;

// Reads a context's program counter through the window as a reader must: stop the context (if
// the run break stops it), copy special 0 to M1 and M1 to TDI_DATA, read it, and let it go.
std::uint32_t read_program_counter(TileHost& host, std::uint32_t context) {
    const std::uint32_t bit = 1u << context;
    host.write(TDI_RUN_BREAK, bit);
    host.read(TDI_STATUS);
    EXPECT_EQ(host.run(context, GET_SPECIAL_BASE | 1u << 16 | SPECIAL_PROGRAM_COUNTER), 0u);
    EXPECT_EQ(host.run(context, PUT_DEBUG_DATA_BASE | 1u << 20), 0u);
    const std::uint32_t pc = host.read(TDI_DATA);
    host.write(TDI_RUN_BREAK, 0);
    host.write(TDI_RESUME, bit);
    return pc;
}

struct MoveCase {
    const char* name;
    const char* scenario;  // tile 0 of a one-tile card
    std::uint32_t context;
    std::uint32_t first;
    std::uint32_t second;
};

TEST(CardProgramCounter, MovesByItsStepBetweenTwoReadsAcrossAResume) {
    const MoveCase cases[] = {
        {"running supervisor, default step",
         "tile 0 context 0 state running\ntile 0 context 0 pc 0x100\n", 0, 0x100,
         0x100 + DEFAULT_PC_STEP},
        {"card-wide step",
         "default pc-step 0x20\ntile 0 context 0 state 1\ntile 0 context 0 pc 0x100\n", 0, 0x100,
         0x120},
        {"context's own step",
         "default pc-step 0x20\ntile 0 context 3 state 1\n"
         "tile 0 context 3 pc 0x40\ntile 0 context 3 pc-step 2\n",
         3, 0x40, 0x42},
        {"stuck supervisor",
         "tile 0 context 0 state 1\ntile 0 context 0 pc 0x1a2f0\n"
         "tile 0 context 0 stuck\n",
         0, 0x1a2f0, 0x1a2f0},
        {"a step of 0 is stuck",
         "default pc-step 0\ntile 0 context 0 state 1\n"
         "tile 0 context 0 pc 0x10\n",
         0, 0x10, 0x10},
        {"wraps at 32 bits",
         "tile 0 context 0 state 1\ntile 0 context 0 pc 0xfffffffc\n"
         "tile 0 context 0 pc-step 8\n",
         0, 0xfffffffc, 0x4},
        {"inactive: stopped and let go, but not running", "tile 0 context 0 pc 0x10\n", 0, 0x10,
         0x10},
        {"stopped by the scenario: never let go",
         "tile 0 context 0 state stopped\n"
         "tile 0 context 0 pc 0x10\n",
         0, 0x10, 0x10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Card card = make_card(std::string("tiles 1\n") + c.scenario);
        TileHost host(card, 0);
        EXPECT_EQ(read_program_counter(host, c.context), c.first);
        EXPECT_EQ(read_program_counter(host, c.context), c.second);
    }
}

TEST(CardProgramCounter, OnlyAResumeThatLetsTheContextGoMovesIt) {
    Card card = make_card(
        "tiles 1\ndefault supervisor state 1\ndefault worker state 1\n"
        "tile 0 context 0..6 pc 0x100\n");
    TileHost host(card, 0);
    host.write(TDI_RUN_BREAK, 0x3);  // supervisor and worker 1 stop
    host.read(TDI_STATUS);
    host.write(TDI_RESUME, 0x3);  // bits still set: nobody goes
    EXPECT_EQ(card.special_register(0, 0, SPECIAL_PROGRAM_COUNTER), 0x100u);
    host.write(TDI_RUN_BREAK, 0x2);
    host.write(TDI_RESUME, 0x7F);  // only the supervisor goes; the others were not stopped
    EXPECT_EQ(card.special_register(0, 0, SPECIAL_PROGRAM_COUNTER), 0x104u);
    for (std::uint32_t c = 1; c < CONTEXTS_PER_TILE; ++c) {
        EXPECT_EQ(card.special_register(0, c, SPECIAL_PROGRAM_COUNTER), 0x100u) << c;
    }
    host.write(TDI_RUN_BREAK, 0);
    host.write(TDI_RESUME, 0x3);  // worker 1 goes; the supervisor already runs
    EXPECT_EQ(card.special_register(0, 0, SPECIAL_PROGRAM_COUNTER), 0x104u);
    EXPECT_EQ(card.special_register(0, 1, SPECIAL_PROGRAM_COUNTER), 0x104u);
    EXPECT_TRUE(card.check().empty()) << "the program counter is the card's to change";
}

}  // namespace
}  // namespace vek_sim
