/*
 * Drives the context bracket through the production Device against a simulated card and compares
 * the exact register traffic. The bracket reads TDI_STATUS and TDI_RUN_BREAK, stops the context by
 * setting its run-break bit and polls until it shows stopped, runs the operation, then writes
 * run-break back and resumes. Scratch handling nests inside it, saving M registers through
 * TDI_DATA before the operation and loading them back after it. The cases cover quiescent contexts
 * left alone, bits set by others, range checks, stop timeouts, failures at every step and which
 * error wins when both the operation and the cleanup fail. FailingWrites, handed to the detail::
 * templates, injects write failures the card itself cannot make.
 */
#include <gtest/gtest.h>

#include "failing_writes.hpp"
#include "vek_driver/testing/forwarding_device.hpp"
#include "simulated_card.hpp"

namespace vek_driver {
namespace {

using namespace test_support;

// These equal the builder words checked in tile_debug_test: put_debug_data_m(0),
// get_debug_data_m(0) and get_special_m(0, 0xA1).
constexpr std::uint32_t PUT_M0 = 0x43008070;
constexpr std::uint32_t GET_DATA_M0 = 0x41000070;
constexpr std::uint32_t GET_MUXPAIR_M0 = 0x410000A1;

// Tile 5: a running supervisor whose M register 0 and INCOMING_MUXPAIR hold known values.
constexpr const char* RUNNING_SUPERVISOR =
    "tiles 8\n"
    "default supervisor state 1\n"
    "tile 5 context 0 m 0 0xdead\n"
    "tile 5 context 0 special 0xa1 17\n";

TEST(ContextBracket, SpecialRegisterOfARunningContextTakesThirteenSteps) {
    SimulatedCard sim(RUNNING_SUPERVISOR);
    const Device device = sim.open();
    EXPECT_EQ(device.read_tile_special_in_context(5, 0, GET_MUXPAIR_M0, false), 17U);
    // Stop: status shows context 0 running (1), run-break bit 0 is set and status shows it stopped
    // (2). Save: PUT_M0 and a TDI_DATA read keep 0xdead. Operation: GET_MUXPAIR_M0 loads special
    // 0xa1 into M0, and PUT_M0 moves it out so 17 is read. Restore: 0xdead goes back through
    // TDI_DATA and GET_DATA_M0. Release: run-break cleared and bit 0 written to TDI_RESUME.
    EXPECT_EQ(sim.accesses(),
              traffic({
                  {R(TDI_STATUS, 1), R(TDI_RUN_BREAK, 0), W(TDI_RUN_BREAK, 1), R(TDI_STATUS, 2)},
                  instruction(0, PUT_M0),
                  {R(TDI_DATA, 0xdead)},
                  instruction(0, GET_MUXPAIR_M0),
                  instruction(0, PUT_M0),
                  {R(TDI_DATA, 17), W(TDI_DATA, 0xdead)},
                  instruction(0, GET_DATA_M0),
                  {W(TDI_RUN_BREAK, 0), W(TDI_RESUME, 1)},
              }));
    // The card counted no violations, and expect_unchanged confirms M0 and the run-break state
    // ended as loaded.
    EXPECT_EQ(sim.card().violations(), 0U);
    sim.expect_unchanged();
}

TEST(ContextBracket, TouchesOnlyTheInspectedContextsRunBreakBit) {
    // Worker 3 runs; worker 6 is stopped with its run-break bit set by someone else.
    SimulatedCard sim(
        "tiles 1\ntile 0 context 3 state 1\ntile 0 context 6 state 2\ntile 0 run-break 0x40\n"
        "tile 0 context 3 m 4 99\n");
    const Device device = sim.open();
    EXPECT_EQ(device.read_tile_m_register(0, 3, 4), 99U);
    // TDI_STATUS holds two bits per context: context 3 running gives 0x40 and context 6 stopped
    // gives 0x2000, so 0x2040, and after the stop context 3 shows 2, making 0x2080. Run-break
    // holds one bit per context: the stop ORs bit 3 (0x08) into the foreign 0x40, the release
    // writes 0x40 back and resumes only 0x08. 0x43408070 is put_debug_data_m(4).
    EXPECT_EQ(sim.accesses(), traffic({
                                  {R(TDI_STATUS, 0x2040), R(TDI_RUN_BREAK, 0x40),
                                   W(TDI_RUN_BREAK, 0x48), R(TDI_STATUS, 0x2080)},
                                  instruction(3, 0x43408070),
                                  {R(TDI_DATA, 99), W(TDI_RUN_BREAK, 0x40), W(TDI_RESUME, 0x08)},
                              }));
    sim.expect_unchanged();
}

// inactive_is_quiescent is passed to the read; status is the expected TDI_STATUS value, which is
// just context 0's state.
struct QuiescentCase {
    const char* scenario;
    bool inactive_is_quiescent;
    std::uint32_t status;
};

TEST(ContextBracket, AQuiescentContextIsNeitherStoppedNorResumed) {
    const QuiescentCase cases[] = {
        {"tile 0 context 0 state 2", false, 2},
        {"tile 0 context 0 state 3", false, 3},
        {"tile 0 context 0 state 0", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        SimulatedCard sim(std::string("tiles 1\ntile 0 context 0 m 0 5\n"
                                      "tile 0 context 0 special 0xa1 8\n") +
                          c.scenario + "\n");
        const Device device = sim.open();
        EXPECT_EQ(
            device.read_tile_special_in_context(0, 0, GET_MUXPAIR_M0, c.inactive_is_quiescent), 8U);
        // States 2 and 3 count as quiescent, and state 0 only with the flag set; then run-break is
        // read but never written and no resume is sent, leaving only the save, the operation and
        // the restore.
        EXPECT_EQ(sim.accesses(), traffic({
                                      {R(TDI_STATUS, c.status), R(TDI_RUN_BREAK, 0)},
                                      instruction(0, PUT_M0),
                                      {R(TDI_DATA, 5)},
                                      instruction(0, GET_MUXPAIR_M0),
                                      instruction(0, PUT_M0),
                                      {R(TDI_DATA, 8), W(TDI_DATA, 5)},
                                      instruction(0, GET_DATA_M0),
                                  }));
        sim.expect_unchanged();
    }
}

TEST(ContextBracket, AnInactiveContextIsStoppedWhenItDoesNotCountAsQuiescent) {
    SimulatedCard sim("tiles 1\ntile 0 context 2 m 3 42\n");
    const Device device = sim.open();
    EXPECT_EQ(device.read_tile_m_register(0, 2, 3), 42U);
    // With the flag false, state 0 is handled like a running context: bit 2 (0x4) is set for
    // context 2, status then shows 0x20 (state 2 in bits 5..4), and the release clears the bit and
    // resumes 0x4.
    EXPECT_EQ(sim.accesses(),
              traffic({
                  {R(TDI_STATUS, 0), R(TDI_RUN_BREAK, 0), W(TDI_RUN_BREAK, 4), R(TDI_STATUS, 0x20)},
                  instruction(2, 0x43308070),
                  {R(TDI_DATA, 42), W(TDI_RUN_BREAK, 0), W(TDI_RESUME, 4)},
              }));
    sim.expect_unchanged();
}

TEST(ContextBracket, ARunBreakBitSetBeforehandStaysSetAndNothingIsResumed) {
    // The card has not yet shown the stop of a context whose bit was set at load.
    SimulatedCard sim(
        "tiles 1\ntile 0 context 0 state 1\ntile 0 context 0 stop-delay 1\n"
        "tile 0 run-break 1\ntile 0 context 0 m 7 3\n");
    const Device device = sim.open();
    EXPECT_EQ(device.read_tile_m_register(0, 0, 7), 3U);
    // Run-break already held bit 0 at load, so the stop request writes the same value, the release
    // writes 1 back rather than clearing it, and no resume is sent for a stop the bracket did not
    // make.
    EXPECT_EQ(sim.accesses(),
              traffic({
                  {R(TDI_STATUS, 1), R(TDI_RUN_BREAK, 1), W(TDI_RUN_BREAK, 1), R(TDI_STATUS, 2)},
                  instruction(0, 0x43708070),
                  {R(TDI_DATA, 3), W(TDI_RUN_BREAK, 1)},
              }));
    EXPECT_EQ(sim.card().run_break(0), 1U);
    sim.expect_unchanged();
}

TEST(ContextBracket, OutOfRangeContextAndRegisterAreRejected) {
    SimulatedCard sim(RUNNING_SUPERVISOR);
    const Device device = sim.open();
    // A context of 7 fails on the range check before any register access, through both entry
    // points.
    const auto context7 = device.read_tile_m_register(5, 7, 0);
    ASSERT_FALSE(context7);
    EXPECT_EQ(context7.error().message(), "invalid device data: tile context out of range");
    EXPECT_FALSE(device.read_tile_special_in_context(5, 7, GET_MUXPAIR_M0, true));
    EXPECT_TRUE(sim.accesses().empty());

    // M register 16: no instruction is run, but the context is still stopped and let go.
    const auto m16 = device.read_tile_m_register(5, 0, 16);
    ASSERT_FALSE(m16);
    EXPECT_EQ(m16.error().message(), "invalid device data: M register index out of range");
    // The index check comes after the stop, so the traffic is only the stop sequence and the
    // release.
    EXPECT_EQ(sim.accesses(),
              (std::vector{R(TDI_STATUS, 1), R(TDI_RUN_BREAK, 0), W(TDI_RUN_BREAK, 1),
                           R(TDI_STATUS, 2), W(TDI_RUN_BREAK, 0), W(TDI_RESUME, 1)}));
    sim.card().clear_log();
    // read_tile_m_register_in_context runs without the bracket, so the same bad index costs no
    // access at all.
    EXPECT_EQ(device.read_tile_m_register_in_context(5, 0, 16).error().message(),
              "invalid device data: M register index out of range");
    EXPECT_TRUE(sim.accesses().empty());
    sim.expect_unchanged();
}

TEST(ContextBracket, AContextThatNeverStopsTimesOutAndIsStillLetGo) {
    const char* cases[] = {
        "default supervisor state 1\ntile 0 context 0 never-stops",
        "tile 0 context 0 inactive does-not-stop",
    };
    for (const char* scenario : cases) {
        SCOPED_TRACE(scenario);
        SimulatedCard sim(std::string("tiles 1\n") + scenario + "\n");
        const Device device = sim.open();
        bool ran = false;
        // The lambda is meant to run only after the stop is seen, so a stop timeout must skip it.
        const auto result = device.with_tile_context(0, 0, false, [&]() -> Result<std::uint32_t> {
            ran = true;
            return 1U;
        });
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), "device timeout: stopping tile context");
        EXPECT_FALSE(ran);
        const auto seen = sim.accesses();
        // Layout: two initial reads, the stop request at index 2, then only status polls, then the
        // run-break restore and the resume as the last two accesses.
        ASSERT_GE(seen.size(), 6U);
        EXPECT_EQ(seen[2], W(TDI_RUN_BREAK, 1));
        EXPECT_EQ(seen[seen.size() - 2], W(TDI_RUN_BREAK, 0));
        EXPECT_EQ(seen.back(), W(TDI_RESUME, 1));
        for (std::size_t i = 3; i + 2 < seen.size(); ++i) {
            ASSERT_EQ(seen[i].reg, TDI_STATUS) << i;
        }
        const auto records = sim.records();
        // records[2] is the stop request and records[size - 3] the last poll; at least 100 ms must
        // separate them.
        const auto& request = records[2];
        const auto& last_poll = records[records.size() - 3];
        EXPECT_GE(last_poll.time_ns - request.time_ns, 100'000'000U);
        EXPECT_GT(seen.size(), 50U) << "a busy poll, not a sleep";
        sim.expect_unchanged();
    }
}

TEST(ContextBracket, AStallBetweenTwoStopPollsIsNoTimeoutByItself) {
    // Status read 1 is the initial state, read 2 the first poll (still running), which stalls
    // for longer than the bound; read 3 shows the context stopped.
    SimulatedCard sim(
        "tiles 1\ndefault supervisor state 1\ntile 0 context 0 stop-delay 1\n"
        "tile 0 stall status 2 150\n");
    const Device device = sim.open();
    // What the read after the stall shows decides the outcome: it shows the context stopped, so
    // the operation runs and its 9 is returned.
    const auto result =
        device.with_tile_context(0, 0, false, []() -> Result<std::uint32_t> { return 9U; });
    EXPECT_EQ(result, 9U);
    sim.expect_unchanged();
}

// fault is appended to RUNNING_SUPERVISOR, and tail is compared with everything after the first
// four accesses, which are the stop sequence.
struct FailureCase {
    const char* fault;
    const char* error;
    std::vector<Access> tail;  // the traffic after the stop
};

TEST(ContextBracket, EveryFailureStillRestoresWhatTheBracketChanged) {
    const FailureCase cases[] = {
        // Saving M register 0 fails: no operation, no scratch restore.
        {"tile 5 fail-instruction 1 status 0x3",
         "invalid device data: TDI instruction failed with status 0x3",
         traffic({instruction(0, PUT_M0, 0x3), {W(TDI_RUN_BREAK, 0), W(TDI_RESUME, 1)}})},
        // The operation's instruction fails: the scratch restore and the release still happen.
        {"tile 5 fail-instruction 2 status 0x5",
         "invalid device data: TDI instruction failed with status 0x5",
         traffic({instruction(0, PUT_M0),
                  {R(TDI_DATA, 0xdead)},
                  instruction(0, GET_MUXPAIR_M0, 0x5),
                  {W(TDI_DATA, 0xdead)},
                  instruction(0, GET_DATA_M0),
                  {W(TDI_RUN_BREAK, 0), W(TDI_RESUME, 1)}})},
        // Putting M register 0 back fails: that failure is given, and the context let go.
        {"tile 5 fail-instruction 4 status 0x1",
         "invalid device data: TDI instruction failed with status 0x1",
         traffic({instruction(0, PUT_M0),
                  {R(TDI_DATA, 0xdead)},
                  instruction(0, GET_MUXPAIR_M0),
                  instruction(0, PUT_M0),
                  {R(TDI_DATA, 17), W(TDI_DATA, 0xdead)},
                  instruction(0, GET_DATA_M0, 0x1),
                  {W(TDI_RUN_BREAK, 0), W(TDI_RESUME, 1)}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        SimulatedCard sim(std::string(RUNNING_SUPERVISOR) + c.fault + "\n");
        const Device device = sim.open();
        const auto result = device.read_tile_special_in_context(5, 0, GET_MUXPAIR_M0, false);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.error);
        const auto seen = sim.accesses();
        ASSERT_GE(seen.size(), 4 + c.tail.size());
        EXPECT_EQ(std::vector(seen.begin() + 4, seen.end()), c.tail);
        // Whichever step fails, the context ends running again (state 1) and the card counts no
        // violations.
        EXPECT_EQ(sim.card().context_state(5, 0), 1U);
        EXPECT_EQ(sim.card().violations(), 0U);
    }
}

TEST(ContextBracket, AFailedScratchRestoreLeavesMRegisterZeroChanged) {
    SimulatedCard sim(std::string(RUNNING_SUPERVISOR) + "tile 5 fail-instruction 4 status 0x1\n");
    const Device device = sim.open();
    EXPECT_FALSE(device.read_tile_special_in_context(5, 0, GET_MUXPAIR_M0, false));
    // The failing instruction is the GET_DATA_M0 that would load 0xdead back, so M0 keeps 17.
    EXPECT_EQ(sim.card().m_register(5, 0, 0), 17U) << "the value the read moved through it";
}

TEST(ContextBracket, AnInstructionTimeoutEndsTheBracketAfterTheRelease) {
    // busy forever keeps the first instruction, the scratch save, from ever completing.
    SimulatedCard sim(std::string(RUNNING_SUPERVISOR) + "tile 5 busy forever\n");
    const Device device = sim.open();
    const auto result = device.read_tile_special_in_context(5, 0, GET_MUXPAIR_M0, false);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "device timeout: TDI instruction");
    const auto seen = sim.accesses();
    // The timeout ends the scratch work, yet the last two accesses are still the release.
    EXPECT_EQ(seen[seen.size() - 2], W(TDI_RUN_BREAK, 0));
    EXPECT_EQ(seen.back(), W(TDI_RESUME, 1));
    sim.expect_unchanged();
}

// failing_register and nth pick which write FailingWrites reports as failed; resumed says whether
// the last access is the resume write.
struct PrecedenceCase {
    const char* name;
    std::uint32_t failing_register;
    int nth;
    bool operation_fails;
    const char* error;
    bool resumed;
};

TEST(ContextBracketPrecedence, AFailedReleaseWinsOverTheOperationsOutcome) {
    // The messages name register 1 for TDI_RUN_BREAK and 6 for TDI_RESUME. The first run-break
    // write is the stop request and the second the restore; a failed restore ends with no resume,
    // while a failed stop request or a failed resume still ends on the resume write. The last row
    // targets TDI_DATA, which the bare bracket never writes, so the operation's own error is what
    // comes through.
    const PrecedenceCase cases[] = {
        {"stop request fails", TDI_RUN_BREAK, 1, false,
         "invalid device data: write of register 1 failed", true},
        {"run-break restore fails after success", TDI_RUN_BREAK, 2, false,
         "invalid device data: write of register 1 failed", false},
        {"run-break restore fails after failure", TDI_RUN_BREAK, 2, true,
         "invalid device data: write of register 1 failed", false},
        {"resume fails after success", TDI_RESUME, 1, false,
         "invalid device data: write of register 6 failed", true},
        {"resume fails after failure", TDI_RESUME, 1, true,
         "invalid device data: write of register 6 failed", true},
        {"operation fails", TDI_DATA, 1, true, "device timeout: operation", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedCard sim(RUNNING_SUPERVISOR);
        const Device device = sim.open();
        // The template is instantiated on FailingWrites, so its write_tile_debug replaces the
        // forwarding one inside the bracket.
        const FailingWrites registers(device, c.failing_register, c.nth);
        int runs = 0;
        const auto result =
            detail::with_tile_context(registers, 5, 0, false, [&]() -> Result<std::uint32_t> {
                ++runs;
                if (c.operation_fails) {
                    return std::unexpected(DriverError::timeout("operation"));
                }
                return 1U;
            });
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.error);
        // A failed stop request still ends in the release: the operation is skipped.
        EXPECT_EQ(runs, c.failing_register == TDI_RUN_BREAK && c.nth == 1 ? 0 : 1);
        EXPECT_EQ(sim.accesses().back() == W(TDI_RESUME, 1), c.resumed);
    }
}

// With one scratch register, the first TDI_DATA write is M0's restore, and it fails in both calls:
// the first call still reports the operation's timeout, and only the second, whose operation
// succeeded, reports the failed write. FailingWrites makes the write before reporting the failure,
// so the card still ends unchanged.
TEST(ScratchPrecedence, TheOperationsFailureWinsOverAFailedScratchRestore) {
    SimulatedCard sim(RUNNING_SUPERVISOR);
    const Device device = sim.open();
    const FailingWrites data_write_fails(device, TDI_DATA, 1);
    const auto failed_operation = detail::with_tile_scratch<1>(
        data_write_fails, 5, 0, false,
        []() -> Result<std::uint32_t> { return std::unexpected(DriverError::timeout("op")); });
    EXPECT_EQ(failed_operation.error().message(), "device timeout: op");

    // A fresh FailingWrites is needed because each one counts its own writes and the first has
    // already passed its first TDI_DATA write.
    const FailingWrites again(device, TDI_DATA, 1);
    const auto succeeded_operation = detail::with_tile_scratch<1>(
        again, 5, 0, false, []() -> Result<std::uint32_t> { return 4U; });
    EXPECT_EQ(succeeded_operation.error().message(),
              "invalid device data: write of register 7 failed");
    sim.expect_unchanged();
}

TEST(ScratchPrecedence, SavesAndRestoresSeveralScratchRegistersInOrder) {
    SimulatedCard sim(
        "tiles 1\ntile 0 context 1 state 2\ntile 0 context 1 m 0 10\n"
        "tile 0 context 1 m 1 11\n");
    const Device device = sim.open();
    const auto result =
        device.with_tile_scratch<2>(0, 1, false, []() -> Result<std::uint32_t> { return 0U; });
    EXPECT_TRUE(result);
    // Status 0x8 is state 2 in bits 3..2, so context 1 is stopped and quiescent and is never
    // stopped again. M0 then M1 are saved (put_debug_data_m(0) and (1)); the restore runs in
    // reverse, 11 with get_debug_data_m(1) first, then 10 with get_debug_data_m(0).
    EXPECT_EQ(sim.accesses(), traffic({
                                  {R(TDI_STATUS, 0x8), R(TDI_RUN_BREAK, 0)},
                                  instruction(1, 0x43008070),
                                  {R(TDI_DATA, 10)},
                                  instruction(1, 0x43108070),
                                  {R(TDI_DATA, 11), W(TDI_DATA, 11)},
                                  instruction(1, 0x41010070),
                                  {W(TDI_DATA, 10)},
                                  instruction(1, 0x41000070),
                              }));
    sim.expect_unchanged();
}

}  // namespace
}  // namespace vek_driver
