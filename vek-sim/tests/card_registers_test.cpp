// Where the card's registers lie in the window and what the plain ones hold.

#include <gtest/gtest.h>

#include "card_test_support.hpp"

namespace vek_sim {
namespace {

using card_test::make_card;
using card_test::TileHost;

TEST(CardRegisters, StatusHoldsStatesReceiveErrorAndScenarioBits) {
    // Tile 130 needs at least 131 tiles. The expected word: context 0 in state 2 gives 0x2 in bits
    // 0..1, context 6 in state 1 gives 1 << 12 = 0x1000, receive-error 3 goes to bits 27 and up,
    // and the scenario's status bits are ORed in as given.
    Card card = make_card(
        "tiles 131\n"
        "tile 130 context 0 state 2\n"
        "tile 130 context 6 state 1\n"
        "tile 130 receive-error 3\n"
        "tile 130 status-bits 0xC0004000\n");
    // Literal offsets: 0x30000 + 130 * 0x40.
    EXPECT_EQ(card.model().read(0x32080), 0x2 | 0x1000 | (3u << 27) | 0xC0004000u);
}

TEST(CardRegisters, ExchangeWordsAreRegistersTenAndEleven) {
    // Register 10 of tile 1 is at 0x30000 + 0x40 + 10 * 4 = 0x30068 and register 11 at 0x3006C;
    // they hold the two numbers of the exchange line.
    Card card = make_card("tiles 2\ntile 1 exchange 4 0xa1f\n");
    EXPECT_EQ(card.model().read(0x30068), 4u);
    EXPECT_EQ(card.model().read(0x3006C), 0xA1Fu);
}

TEST(CardRegisters, ReadOnlyRegistersIgnoreWrites) {
    Card card = make_card("tiles 1\ntile 0 exchange 1 2\ntile 0 context 0 state 1\n");
    TileHost host(card, 0);
    // Writes all ones to registers 0, 8, 10 and 11; the reads below show that each still holds its
    // loaded value.
    for (const std::uint32_t reg : {0u, 8u, 10u, 11u}) {
        host.write(reg, 0xFFFFFFFF);
    }
    EXPECT_EQ(host.read(TDI_STATUS), 1u);
    EXPECT_EQ(host.read(TDI_INSTRUCTION_STATUS), 0u);
    EXPECT_EQ(host.read(TDI_INCOMING_DCOUNT), 1u);
    EXPECT_EQ(host.read(TDI_EXCHANGE_CONTROL), 2u);
}

TEST(CardRegisters, PlainRegistersAndNonLiveTilesAreStorage) {
    // tiles 5120 makes every debug block of the window a live tile; tile 7's register 12 and the
    // word at 0x100 are loaded with set values.
    Card card = make_card("tiles 5120\ntile 7 register 12 0x1234\nword 0x100 0x99\n");
    CardModel& model = card.model();
    EXPECT_EQ(model.read(debug_offset(7, 12)), 0x1234u);
    EXPECT_EQ(model.read(0x100), 0x99u);
    for (const std::uint32_t reg : {2u, 5u, 12u, 13u, 14u, 15u}) {
        model.write(debug_offset(3, reg), 0xA000 + reg);
        EXPECT_EQ(model.read(debug_offset(3, reg)), 0xA000 + reg);
    }
    // The window's last word is register 15 of tile 5119.
    model.write(0x7FFFC, 0xCAFE);
    EXPECT_EQ(model.read(0x7FFFC), 0xCAFEu);
    // The record's tile and register confirm the mapping: 0x30000 + 5119 * 0x40 + 15 * 4 =
    // 0x7FFFC.
    EXPECT_EQ(card.accesses().back().tile, 5119u);
    EXPECT_EQ(card.accesses().back().reg, 15u);
}

TEST(CardRegisters, BeyondTheTileCountTheDebugBlocksArePlainStorage) {
    Card card = make_card("tiles 2\n");
    CardModel& model = card.model();
    // With two tiles, tile 2's block holds no live registers: its status word keeps what is
    // written, and the record names no tile.
    model.write(debug_offset(2, TDI_STATUS), 0x5);
    EXPECT_EQ(model.read(debug_offset(2, TDI_STATUS)), 0x5u);
    EXPECT_EQ(card.accesses().back().tile, NO_TILE);
}

TEST(CardRegisters, WriteOnlyRegistersReadBackWhatWasWritten) {
    Card card = make_card("tiles 1\n");
    TileHost host(card, 0);
    host.write(TDI_INSTRUCTION_CONTROL, 6);
    host.write(TDI_INSTRUCTION_CONTEXT, 3);
    host.write(TDI_RESUME, 1);
    EXPECT_EQ(host.read(TDI_INSTRUCTION_CONTROL), 6u);
    EXPECT_EQ(host.read(TDI_INSTRUCTION_CONTEXT), 3u);
    // TDI_RESUME differs from the other two: after a write of 1 it reads back 0.
    EXPECT_EQ(host.read(TDI_RESUME), 0u);
}

TEST(CardRegisters, PeekHasNoSideEffectAndLeavesNoRecord) {
    // The run break set at load and an instruction started on a busy tile mean a real status read
    // would stop context 0.
    Card card =
        make_card("tiles 1\ndefault supervisor state 1\ntile 0 busy 1\ntile 0 run-break 1\n");
    TileHost host(card, 0);
    host.start(0, 0x43008070);
    card.clear_log();
    const std::uint64_t accesses = card.counters().accesses;
    for (int i = 0; i < 5; ++i) {
        // The peeks show context 0 still in state 1 and the instruction status at 0x8, the bit
        // TileHost::run polls as busy.
        EXPECT_EQ(card.model().peek(debug_offset(0, TDI_STATUS)), 1u);
        EXPECT_EQ(card.model().peek(debug_offset(0, TDI_INSTRUCTION_STATUS)), 0x8u);
    }
    // Neither the counters nor the log saw the ten peeks, and the first real status read is the
    // one that shows context 0 stopped in state 2.
    EXPECT_EQ(card.counters().accesses, accesses);
    EXPECT_TRUE(card.accesses().empty());
    EXPECT_EQ(host.state(0), 2u);
    EXPECT_EQ(host.read(TDI_INSTRUCTION_STATUS), 0x8u);
}

}  // namespace
}  // namespace vek_sim
