/*
 * Checks the tile debug layer beneath the bracket: where each tile's register block sits in the
 * configuration window, range checks that fail before any access, the instruction sequence and how
 * its status polling decides between success, failure and timeout, the decoding of per-context
 * states from TDI_STATUS, and the bit layout of the instruction-word builders. Each test opens a
 * SimulatedCard, calls one Device method and checks its result, the logged accesses or their
 * times.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "simulated_card.hpp"

namespace vek_driver {
namespace {

using namespace test_support;

// The instruction timeout, 100 ms, in nanoseconds as AccessRecord::time_ns counts them.
constexpr std::uint64_t BOUND_NS = 100'000'000;

// Success when `error` is null, else a failure with that message.
void expect_outcome(const Result<void>& outcome, const char* error) {
    if (error == nullptr) {
        // The message is streamed only when the check fails, that is when outcome holds an error,
        // so error() is not read from a success.
        EXPECT_TRUE(outcome) << outcome.error().message();
    } else {
        // ASSERT returns from this helper on a success, before error() would be read.
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().message(), error);
    }
}

TEST(TileDebugOffsets, BlocksFollowTheTileStride) {
    // Each tile has a 0x40-byte block from 0x30000 and each register takes 4 bytes, so tile 1
    // register 8 is 0x30000 + 0x40 + 0x20 = 0x30060. Tile 5120 lands on 0x80000, just past the
    // window's last word 0x7FFFC, and tile 65535 shows the offset is computed without wrapping.
    EXPECT_EQ(tile_debug_offset(0, 0), 0x30000U);
    EXPECT_EQ(tile_debug_offset(1, 8), 0x30060U);
    EXPECT_EQ(tile_debug_offset(5119, 15), 0x7FFFCU);
    EXPECT_EQ(tile_debug_offset(5120, 0), 0x80000U);
    EXPECT_EQ(tile_debug_offset(65535, 15), 0x30000U + 65535U * 0x40U + 60U);
}

TEST(TileDebugRegisters, TileBeyondTheWindowFailsWithoutAnyAccess) {
    SimulatedCard sim("tiles 1\n");
    const Device device = sim.open();
    // Each message names the first offset that would be touched: 0x0 for the status read, 0x1c for
    // TDI_DATA and 0x24 for the instruction control write.
    EXPECT_EQ(device.read_tile_debug(5120, TDI_STATUS).error().message(),
              "invalid device data: configuration offset 0x80000");
    EXPECT_EQ(device.write_tile_debug(5120, TDI_DATA, 1).error().message(),
              "invalid device data: configuration offset 0x8001c");
    // The control write fails, so neither the context nor the instruction word is written.
    EXPECT_EQ(device.execute_tile_instruction(5120, 0, 0x43008070).error().message(),
              "invalid device data: configuration offset 0x80024");
    EXPECT_EQ(device.tile_context_state(5120, 0).error().message(),
              "invalid device data: configuration offset 0x80000");
    EXPECT_TRUE(sim.accesses().empty());
}

TEST(TileDebugRegisters, LastTileOfTheWindowIsReachable) {
    // word puts 5 at the raw offset 0x7fffc, which is register 15 of tile 5119.
    SimulatedCard sim("tiles 1\nword 0x7fffc 5\n");
    const Device device = sim.open();
    EXPECT_EQ(device.read_tile_debug(5119, 15), 5U);
}

TEST(TileInstruction, WritesControlContextAndWordThenPollsTheStatus) {
    // Context 4 is stopped with M3 = 0x1234, and 0x43308070 is put_debug_data_m(3), which moves M3
    // into TDI_DATA where the next read finds it.
    SimulatedCard sim("tiles 3\ntile 2 context 4 state 2\ntile 2 context 4 m 3 0x1234\n");
    const Device device = sim.open();
    ASSERT_TRUE(device.execute_tile_instruction(2, 4, 0x43308070));
    EXPECT_EQ(sim.accesses(), instruction(4, 0x43308070));
    EXPECT_EQ(device.read_tile_debug(2, TDI_DATA), 0x1234U);
    EXPECT_EQ(sim.card().violations(), 0U);
}

// status_reads counts the instruction status reads that follow the three writes.
struct StatusCase {
    const char* scenario;
    const char* error;  // null on success
    std::size_t status_reads;
};

TEST(TileInstruction, LooksOnlyAtTheLowFourStatusBits) {
    const StatusCase cases[] = {
        {"tile 0 completion-status 0x10", nullptr, 1},
        {"tile 0 busy 3", nullptr, 4},
        {"tile 0 busy 2 value 0xd", nullptr, 3},  // bit 3 wins over the failure bits
        {"tile 0 busy 2 value 0x18", nullptr, 3},
        {"tile 0 fail-instruction 1 status 0x15",
         "invalid device data: TDI instruction failed with status 0x15", 1},
        {"tile 0 fail-instruction 1 status 0x5",
         "invalid device data: TDI instruction failed with status 0x5", 1},
        {"tile 0 busy 2\ntile 0 fail-instruction 1 status 0xfff1",
         "invalid device data: TDI instruction failed with status 0xfff1", 3},
    };
    // Only the low four bits of each status read count: bit 3 means busy and polling goes on,
    // other low bits once busy is clear mean failure, reported with the whole status value. busy N
    // gives N busy reads before the final one, so N + 1 status reads.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        SimulatedCard sim(std::string("tiles 1\ntile 0 context 0 state 2\n") + c.scenario + "\n");
        const Device device = sim.open();
        expect_outcome(device.execute_tile_instruction(0, 0, 0x43008070), c.error);
        const auto seen = sim.accesses();
        ASSERT_EQ(seen.size(), 3 + c.status_reads);
        for (std::size_t i = 3; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].kind, 'R');
            EXPECT_EQ(seen[i].reg, TDI_INSTRUCTION_STATUS);
        }
    }
}

// The records of the instruction word's write and of the last status read.
std::pair<vek_sim::AccessRecord, vek_sim::AccessRecord> start_and_last_poll(
    const SimulatedCard& sim) {
    // The last write to TDI_INSTRUCTION is kept; if there is none, start stays zeroed.
    const auto records = sim.records();
    vek_sim::AccessRecord start{};
    for (const auto& record : records) {
        if (record.reg == TDI_INSTRUCTION && (record.flags & vek_sim::ACCESS_WRITE) != 0) {
            start = record;
        }
    }
    return {start, records.back()};
}

TEST(TileInstruction, BusyForeverTimesOutAfterABusyReadAtOrPastTheDeadline) {
    SimulatedCard sim("tiles 1\ntile 0 context 0 state 2\ntile 0 busy forever\n");
    const Device device = sim.open();
    const auto ran = device.execute_tile_instruction(0, 0, 0x43008070);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().message(), "device timeout: TDI instruction");
    EXPECT_EQ(ran.error().kind(), DriverError::Kind::Timeout);
    // The last read still shows busy (0x8) and lies at least BOUND_NS after the word was written,
    // so the timeout is decided on a busy read taken at or past the deadline.
    const auto [start, last] = start_and_last_poll(sim);
    EXPECT_EQ(last.reg, TDI_INSTRUCTION_STATUS);
    EXPECT_EQ(last.value, 0x8U);
    EXPECT_GE(last.time_ns - start.time_ns, BOUND_NS);
    // A busy poll, not a sleep: many reads went by in the 100 ms.
    EXPECT_GT(sim.accesses().size(), 50U);
}

struct StallCase {
    const char* faults;
    const char* error;  // null on success
};

TEST(TileInstruction, AStallBetweenTwoPollsIsNoTimeoutByItself) {
    const StallCase cases[] = {
        // Busy, a stall past the deadline, then done: the late completion wins.
        {"tile 0 busy 1\ntile 0 stall instruction-status 1 150", nullptr},
        {"tile 0 busy 2\ntile 0 stall instruction-status 2 150", nullptr},
        // A late failure wins too.
        {"tile 0 busy 1\ntile 0 fail-instruction 1 status 0x2\n"
         "tile 0 stall instruction-status 1 150",
         "invalid device data: TDI instruction failed with status 0x2"},
        // A read made after the deadline that still shows busy is a timeout.
        {"tile 0 busy 2\ntile 0 stall instruction-status 1 150", "device timeout: TDI instruction"},
    };
    // stall instruction-status N delays the Nth status read past the deadline; what that read then
    // shows decides the outcome.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faults);
        SimulatedCard sim(std::string("tiles 1\ntile 0 context 0 state 2\n") + c.faults + "\n");
        const Device device = sim.open();
        expect_outcome(device.execute_tile_instruction(0, 0, 0x43008070), c.error);
    }
}

// states[i] is the expected state of context i.
struct StateCase {
    const char* scenario;
    std::uint32_t states[7];
};

TEST(TileContextState, DecodesTwoBitsPerContext) {
    // Context i takes bits 2i+1..2i of bits 13..0: 0x6 gives 10 (2) for context 0 and 01 (1) for
    // context 1.
    const StateCase cases[] = {
        // 0x38003FFF: every context in state 3, receive error 7.
        {"tile 0 context 0..6 state 3\ntile 0 receive-error 7", {3, 3, 3, 3, 3, 3, 3}},
        // 0xC7FFC000: every context inactive; the bits outside 13..0 do not matter.
        {"tile 0 status-bits 0xc7ffc000", {0, 0, 0, 0, 0, 0, 0}},
        // 0x10001000: context 6 running, receive error 2.
        {"tile 0 context 6 state 1\ntile 0 receive-error 2", {0, 0, 0, 0, 0, 0, 1}},
        // 0x00000006: context 0 stopped, context 1 running.
        {"tile 0 context 0 state 2\ntile 0 context 1 state 1", {2, 1, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        SimulatedCard sim(std::string("tiles 1\n") + c.scenario + "\n");
        const Device device = sim.open();
        for (std::uint32_t context = 0; context < 7; ++context) {
            EXPECT_EQ(device.tile_context_state(0, context), c.states[context]) << context;
        }
        EXPECT_EQ(sim.accesses().size(), 7U) << "one status read per query";
    }
}

TEST(TileContextState, ContextSevenIsRejectedWithoutTouchingTheTile) {
    SimulatedCard sim("tiles 1\n");
    const Device device = sim.open();
    // The range check holds for every context from 7 up to the largest value and makes no status
    // read.
    for (const std::uint32_t context : {7U, 8U, 0xFFFFFFFFU}) {
        const auto state = device.tile_context_state(0, context);
        ASSERT_FALSE(state);
        EXPECT_EQ(state.error().message(), "invalid device data: tile context out of range");
    }
    EXPECT_TRUE(sim.accesses().empty());
}

TEST(InstructionWords, BuildersPlaceTheirOperands) {
    using namespace tdi_instruction;
    // put_debug_data_m puts the M index in bits 23..20 (2 gives 0x43208070) and gives nullopt from
    // 16 up; get_debug_data_m and get_special_m put it in bits 19..16, and get_special_m takes the
    // special register number as its low byte.
    EXPECT_EQ(put_debug_data_m(0), 0x43008070U);
    EXPECT_EQ(put_debug_data_m(2), 0x43208070U);
    EXPECT_EQ(put_debug_data_m(15), 0x43F08070U);
    EXPECT_EQ(put_debug_data_m(16), std::nullopt);
    EXPECT_EQ(put_debug_data_m(0xFFFFFFFF), std::nullopt);
    EXPECT_EQ(get_debug_data_m(0), 0x41000070U);
    EXPECT_EQ(get_debug_data_m(3), 0x41030070U);
    EXPECT_EQ(get_special_m(0, 0xA1), 0x410000A1U);
    EXPECT_EQ(get_special_m(0, 0), 0x41000000U);
    EXPECT_EQ(get_special_m(0, 1), 0x41000001U);
    EXPECT_EQ(get_special_m(15, 0xFF), 0x410F00FFU);
}

}  // namespace
}  // namespace vek_driver
