/*
 * Tests that a Device opened on a SimulatedCard decodes tile state words, rejects bad tile or
 * context numbers, and touches the card only as expected. Each test builds the card from a
 * scenario text of one directive per line, runs the queries, and compares both the results and the
 * card's access log. Single-word queries must read one register once. Per-field queries must agree
 * with the whole-word decode. Out-of-window tiles must fail before any access. Queries that run an
 * instruction word must write that word and leave the card as they found it.
 */
#include <gtest/gtest.h>

#include "simulated_card.hpp"

namespace vek_driver {
namespace {

using namespace test_support;

// Only bits 7..4 of the status word matter: 0xFFFFFF0F has them clear and decodes to None, and
// 0x12345678 gives (0x78 >> 4) & 0xF = 7, InvalidExchangeConfiguration, whatever the other bits
// hold.
TEST(TileException, DecodesBitsSevenToFourOfTheStatusWord) {
    const std::pair<std::uint32_t, std::string_view> cases[] = {
        {0xF0, "InstructionBreak"},
        {0x50, "FloatingPoint"},
        {0xFFFFFF0F, "None"},
        {0x12345678, "InvalidExchangeConfiguration"},
        {0x80, "InvalidMemoryAddress"},
        {0x10, "RetirementBreak"},
        {0x20, "PatchedBreak0"},
        {0x30, "PatchedBreak1"},
        {0x40, "BreakOnSync"},
        {0x60, "MemoryConflict"},
        {0x90, "InvalidOperand"},
        {0xA0, "InvalidProgramCounter"},
        {0xB0, "DataBreak"},
        {0xC0, "InvalidInstruction"},
        {0xD0, "ExchangeError"},
        {0xE0, "MemoryError"},
    };
    for (const auto& [status, name] : cases) {
        // The streamed hex status names the failing case in the test output.
        EXPECT_EQ(TileException::from_status(status).name(), name) << std::hex << status;
        EXPECT_EQ(TileException::from_status(status).value(), (status >> 4) & 0xF);
    }
    // The decoded value also compares equal to the enumerator itself, not only by name and value.
    EXPECT_EQ(TileException::from_status(0xF0), TileException::InstructionBreak);
}

// from_raw takes the raw value unmasked: 0..7 name the kinds in the order of the names array, and
// anything from 8 up gives no value.
TEST(TileExchangeReceiveError, DecodesThreeBitValuesOnly) {
    const std::string_view names[] = {"None",          "InstructionClash", "InstructionFetchClash",
                                      "Address",       "Workers",          "DataBreak",
                                      "Configuration", "Modification"};
    for (std::uint32_t raw = 0; raw < 8; ++raw) {
        const auto decoded = TileExchangeReceiveError::from_raw(raw);
        ASSERT_TRUE(decoded) << raw;
        EXPECT_EQ(decoded->name(), names[raw]);
        EXPECT_EQ(decoded->value(), raw);
    }
    // 8 would be 0 if masked to three bits, so this shows that from_raw does not mask.
    EXPECT_EQ(TileExchangeReceiveError::from_raw(8), std::nullopt);
    EXPECT_EQ(TileExchangeReceiveError::from_raw(0xFFFFFFFF), std::nullopt);
}

// Bits 29..27 hold the receive error. 0x38003FFF >> 27 is 7 (Modification) and 0x10001000 >> 27 is
// 2 (InstructionFetchClash). 0xC7FFC000 sets every bit except those three and bits 13..0, and
// still gives None.
TEST(TileStateQueries, ReceiveErrorComesFromStatusBits29To27) {
    const std::pair<const char*, TileExchangeReceiveError> cases[] = {
        {"tile 0 context 0..6 state 3\ntile 0 receive-error 7",  // 0x38003FFF
         TileExchangeReceiveError::Modification},
        {"tile 0 status-bits 0xc7ffc000", TileExchangeReceiveError::None},
        {"tile 0 context 6 state 1\ntile 0 receive-error 2",  // 0x10001000
         TileExchangeReceiveError::InstructionFetchClash},
    };
    for (const auto& [scenario, expected] : cases) {
        SimulatedCard sim(std::string("tiles 1\n") + scenario + "\n");
        const Device device = sim.open();
        EXPECT_EQ(device.tile_exchange_receive_error(0), expected) << scenario;
        // The query costs exactly one register access.
        EXPECT_EQ(sim.accesses().size(), 1U);
    }
}

// word is what the card returns for TDI_STATUS under the scenario; expected is its full decoding.
struct StatusCase {
    const char* scenario;
    std::uint32_t word;
    TileStatus expected;
};

// Context c's state sits in bits 2c+1..2c. For 0x18000C06 the low bits 0xC06 give context 0 = 2,
// context 1 = 1 and context 5 = 3, and bits 29..27 give 3, Address.
TEST(TileStateQueries, TileStatusDecodesTheWholeWordFromOneRead) {
    using E = TileExchangeReceiveError;
    const StatusCase cases[] = {
        {"tile 0 context 0..6 state 3\ntile 0 receive-error 7",
         0x38003FFF,
         {{3, 3, 3, 3, 3, 3, 3}, E::Modification}},
        {"tile 0 status-bits 0xc7ffc000", 0xC7FFC000, {{0, 0, 0, 0, 0, 0, 0}, E::None}},
        {"tile 0 context 6 state 1\ntile 0 receive-error 2",
         0x10001000,
         {{0, 0, 0, 0, 0, 0, 1}, E::InstructionFetchClash}},
        {"tile 0 context 0 state 2\ntile 0 context 1 state 1\ntile 0 context 5 state 3\n"
         "tile 0 receive-error 3",
         0x18000C06,
         {{2, 1, 0, 0, 0, 3, 0}, E::Address}},
    };
    for (const auto& c : cases) {
        // Labels failures with the scenario text, since several cases share one loop.
        SCOPED_TRACE(c.scenario);
        SimulatedCard sim(std::string("tiles 1\n") + c.scenario + "\n");
        const Device device = sim.open();
        EXPECT_EQ(device.decoded_tdi_status(0), c.expected);
        // The whole decode comes from a single read of TDI_STATUS and no other access.
        EXPECT_EQ(sim.accesses(), (std::vector{R(TDI_STATUS, c.word)}));
        // The same decoding as the queries that read one field each.
        for (std::uint32_t context = 0; context < TILE_CONTEXT_COUNT; ++context) {
            // Contexts run from 0 to TILE_CONTEXT_COUNT - 1, the seven entries of context_states.
            EXPECT_EQ(device.tile_context_state(0, context), c.expected.context_states[context]);
        }
        EXPECT_EQ(device.tile_exchange_receive_error(0), c.expected.receive_error);
    }
}

// Tile 5120 lies outside the configuration window, so the query fails with the offset it would
// have used and never reaches the card.
TEST(TileStateQueries, TileStatusOfATileBeyondTheWindowFailsWithoutAnAccess) {
    SimulatedCard sim("tiles 1\n");
    const Device device = sim.open();
    const auto status = device.decoded_tdi_status(5120);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), "invalid device data: configuration offset 0x80000");
    EXPECT_TRUE(sim.accesses().empty());
}

TEST(TileStateQueries, ExchangeStateReadsRegisterTenThenEleven) {
    // The scenario puts 4 in the tile's incoming count and 0xa1f in its exchange control; tile 2
    // is the last of three.
    SimulatedCard sim("tiles 3\ntile 2 exchange 4 0xa1f\n");
    const Device device = sim.open();
    EXPECT_EQ(device.tile_exchange_state(2), (ExchangeState{4, 0xA1F}));
    // Order matters: TDI_INCOMING_DCOUNT is read before TDI_EXCHANGE_CONTROL.
    EXPECT_EQ(sim.accesses(),
              (std::vector{R(TDI_INCOMING_DCOUNT, 4), R(TDI_EXCHANGE_CONTROL, 0xA1F)}));
    // Clearing the log lets the empty-log check below cover only the two failing queries.
    sim.card().clear_log();
    // This offset is 0x28 above the 0x80000 of the status query below, as the first register this
    // query reads sits further into the tile's block.
    EXPECT_EQ(device.tile_exchange_state(5120).error().message(),
              "invalid device data: configuration offset 0x80028");
    EXPECT_EQ(device.tile_exchange_receive_error(5120).error().message(),
              "invalid device data: configuration offset 0x80000");
    EXPECT_TRUE(sim.accesses().empty());
}

// Context 0 is the supervisor and is refused, and 7 is past the last context. Both are refused
// before any access, and only context 6 is actually read.
TEST(TileStateQueries, WorkerStatusNeedsAWorkerContext) {
    SimulatedCard sim("tiles 1\ntile 0 context 6 state 2\ntile 0 context 6 status-word 0x80\n");
    const Device device = sim.open();
    const auto supervisor = device.read_tile_worker_status(0, 0);
    ASSERT_FALSE(supervisor);
    EXPECT_EQ(supervisor.error().message(),
              "invalid device data: worker status requires a worker context");
    const auto beyond = device.read_tile_worker_status(0, 7);
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error().message(), "invalid device data: tile context out of range");
    EXPECT_TRUE(sim.accesses().empty());

    // The value is the status word the scenario gave context 6.
    EXPECT_EQ(device.read_tile_worker_status(0, 6), 0x80U);
    const auto seen = sim.accesses();
    // Accesses 7..9 pick context 6 for the instruction and then write word 0x41000001, the same
    // word the context status read uses below.
    ASSERT_GE(seen.size(), 10U);
    EXPECT_EQ(std::vector(seen.begin() + 7, seen.begin() + 10),
              (std::vector{W(TDI_INSTRUCTION_CONTROL, 6), W(TDI_INSTRUCTION_CONTEXT, 6),
                           W(TDI_INSTRUCTION, 0x41000001)}));
    // The read must leave the card's state as it found it.
    sim.expect_unchanged();
}

// word is the instruction word the query writes to TDI_INSTRUCTION; its low byte picks the
// register. stops_inactive says whether the third access is a write of 1 to TDI_RUN_BREAK.
struct SpecialCase {
    const char* name;
    std::uint32_t word;
    bool stops_inactive;
};

TEST(TileStateQueries, EachSpecialRegisterQueryRunsItsWord) {
    const SpecialCase cases[] = {
        {"program counter", 0x41000000, true},
        {"context status", 0x41000001, true},
        {"INCOMING_MUXPAIR", 0x410000A1, false},
        {"INCOMING_FORMAT", 0x410000A3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An inactive supervisor: only the reads by number take it as quiescent.
        SimulatedCard sim(
            "tiles 1\ntile 0 context 0 pc 0x400\ntile 0 context 0 status-word 0x95\n"
            "tile 0 context 0 special 0xa1 161\ntile 0 context 0 special 0xa3 163\n");
        const Device device = sim.open();
        Result<std::uint32_t> value = 0U;
        std::uint32_t expected = 0;
        // The low byte chooses the query: 0x00 program counter, 0x01 context status, any other
        // byte a special register by that number.
        switch (c.word & 0xFF) {
            case 0x00:
                value = device.read_tile_program_counter(0, 0);
                expected = 0x400;
                break;
            case 0x01:
                value = device.read_tile_context_status(0, 0);
                expected = 0x95;
                break;
            default:
                // The cast keeps only the low byte, 0xA1 or 0xA3.
                value = device.read_tile_special_register(0, 0, static_cast<std::uint8_t>(c.word));
                // The scenario stores 161 (0xA1) and 163 (0xA3) in those registers, so each
                // expected value equals the register number.
                expected = c.word & 0xFF;
        }
        EXPECT_EQ(value, expected);
        const auto seen = sim.accesses();
        // The size check keeps seen[2] in range when the query made fewer than three accesses.
        const bool stopped = seen.size() > 2 && seen[2] == W(TDI_RUN_BREAK, 1);
        EXPECT_EQ(stopped, c.stops_inactive);
        // The query's word may appear anywhere in the log; only its presence is checked.
        const auto word_at = std::find(seen.begin(), seen.end(), W(TDI_INSTRUCTION, c.word));
        EXPECT_NE(word_at, seen.end());
        sim.expect_unchanged();
    }
}

// The simulated card moves a running context on each time a resume lets it go, so two reads
// of its program counter, each a stop and a resume, see it move by the card's step; a context
// the card holds stuck shows the same value twice.
TEST(TileStateQueries, TwoProgramCounterReadsSeeARunningContextMoveOn) {
    // second is the program counter the second read should see after one stop and resume: the
    // default step of 4, a step of 0x40 set by the scenario, or no move for a stuck context.
    const struct {
        const char* name;
        const char* scenario;
        std::uint32_t second;
    } cases[] = {
        {"moving", "tiles 1\ntile 0 context 0 state running\ntile 0 context 0 pc 0x1000\n", 0x1004},
        {"own step",
         "tiles 1\ntile 0 context 0 state 1\ntile 0 context 0 pc 0x1000\n"
         "tile 0 context 0 pc-step 0x40\n",
         0x1040},
        {"stuck",
         "tiles 1\ntile 0 context 0 state 1\ntile 0 context 0 pc 0x1000\n"
         "tile 0 context 0 stuck\n",
         0x1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedCard sim(c.scenario);
        const Device device = sim.open();
        // The first read sees the starting value in every case, before any resume has let the
        // context move.
        EXPECT_EQ(device.read_tile_program_counter(0, 0), 0x1000u);
        EXPECT_EQ(device.read_tile_program_counter(0, 0), c.second);
        sim.expect_unchanged();
    }
}

}  // namespace
}  // namespace vek_driver
