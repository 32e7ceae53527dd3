// Closing a bracket a killed run left open: a run killed after any step of either bracket is put
// right by the next, and a record whose card shows something else is discarded untouched.

#include <gtest/gtest.h>

#include "card_write_steps.hpp"
#include "failing_writes.hpp"
#include "simulated_card.hpp"
#include "vek_driver/bracket_recovery.hpp"

namespace vek_driver {
namespace {

using namespace test_support;
using Outcome = BracketRecovery::Outcome;
using Mismatch = BracketRecovery::Mismatch;

// The instruction a recovery runs after writing the saved M0 to TDI_DATA; the brackets show it as
// "run 0x41000070".
constexpr std::uint32_t GET_DATA_M0 = 0x41000070;
constexpr std::uint32_t CONTEXT = BracketRecord::CONTEXT_HELD;
constexpr std::uint32_t SCRATCH = BracketRecord::SCRATCH_HELD;

enum class Bracket { Special, MRegister };

// context is the context the bracket reads; Special reads special 0xa3, and MRegister reads M
// register 9.
struct KilledRunCase {
    const char* name;
    const char* scenario;
    Bracket bracket;
    std::uint32_t context;
};

// Counts the steps of an uninterrupted run, then for each k kills a run after k steps and lets
// close_open_bracket finish on the same card. Each time the record must end closed, no instruction
// may have run in a running context, and the card must be as it started.
TEST(BracketRecovery, ARunKilledAfterAnyStepIsPutRightByTheNext) {
    const KilledRunCase cases[] = {
        {"special register, running", "default supervisor state 1", Bracket::Special, 0},
        {"special register, stopped", "tile 3 context 0 state 2", Bracket::Special, 0},
        {"special register, inactive", "tile 3 context 0 state 0", Bracket::Special, 0},
        {"special register, slow stop", "default supervisor state 1\ntile 3 context 0 stop-delay 5",
         Bracket::Special, 0},
        {"M register, running worker", "tile 3 context 4 state 1", Bracket::MRegister, 4},
        {"M register, inactive worker that stops", "", Bracket::MRegister, 4},
        {"M register, stopped worker", "tile 3 context 4 state 3", Bracket::MRegister, 4},
        {"M register, run-break bit set before",
         "tile 3 context 4 state 1\ntile 3 context 4 stop-delay 2\ntile 3 run-break 0x10",
         Bracket::MRegister, 4},
    };
    for (const auto& c : cases) {
        // M0 and special 0xa3 are set in contexts 0 to 6, so whichever context a case reads has
        // values to change and put back.
        const std::string scenario = std::string("tiles 4\n") + c.scenario +
                                     "\ntile 3 context 0..6 m 0 0xabc\n"
                                     "tile 3 context 0..6 special 0xa3 0x77\n";
        const auto run = [&](const CardWriteSteps& registers) {
            return c.bracket == Bracket::Special
                       ? read_special(registers, 3, c.context, 0x410000A3, true)
                       : read_m(registers, 3, c.context, 9);
        };
        // The counting run has its own card in its own scope, so that it leaves no trace on the
        // cards of the killed runs.
        int steps = 0;
        {
            SimulatedCard sim(scenario);
            const Device device = sim.open();
            const CardWriteSteps whole(device);
            ASSERT_TRUE(run(whole)) << c.name;
            steps = static_cast<int>(whole.steps().size());
        }
        for (int killed_after = 0; killed_after < steps; ++killed_after) {
            SCOPED_TRACE(::testing::Message() << c.name << ", killed after step " << killed_after);
            SimulatedCard sim(scenario);
            Device device = sim.open();
            BracketRecord record{};
            record.stamp();
            device.record_brackets_in(&record);
            // Throws Killed once killed_after steps have been made; 0 kills the run before its
            // first card write.
            const CardWriteSteps killing(device, killed_after);
            EXPECT_THROW((void)run(killing), Killed);

            // The next run, on the card as the killed one left it.
            auto recovered = close_open_bracket(device, record, record.recorded_owner());
            ASSERT_TRUE(recovered) << recovered.error().message();
            // Killed before its first card write, the bracket changed nothing: a record that holds
            // the context then does not match the card and is discarded, harmlessly.
            if (killed_after > 0) {
                EXPECT_NE(recovered->outcome, Outcome::Discarded) << int(recovered->mismatch);
            }
            EXPECT_FALSE(record.is_open());
            // The simulator counts any instruction issued in a running context as a violation.
            EXPECT_EQ(sim.card().violations(), 0U) << "an instruction in a running context";
            sim.expect_unchanged();
        }
    }
}

// The running special bracket takes eight steps, so killing after step 8 leaves the context
// resumed with only the record still open. The recovery reads status 1 and run break 0, finds the
// context not stopped, discards the record and writes nothing.
TEST(BracketRecovery, AKillAfterTheLastWriteLeavesNothingToDo) {
    // The context was resumed, only the record's closing stores were missed.
    SimulatedCard sim("tiles 1\ndefault supervisor state 1\n");
    Device device = sim.open();
    BracketRecord record{};
    device.record_brackets_in(&record);
    const CardWriteSteps killing(device, 8);
    EXPECT_THROW((void)read_special(killing, 0, 0, 0x410000A1, true), Killed);
    ASSERT_TRUE(record.is_open());
    // Cleared so that the access log shows only what the recovery does.
    sim.card().clear_log();
    const auto recovered = close_open_bracket(device, record, record.recorded_owner());
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->outcome, Outcome::Discarded);
    EXPECT_EQ(recovered->mismatch, Mismatch::ContextNotStopped);
    EXPECT_EQ(sim.accesses(), (std::vector{R(TDI_STATUS, 1), R(TDI_RUN_BREAK, 0)}));
    EXPECT_FALSE(record.is_open());
    sim.expect_unchanged();
}

// A card as a killed run may have left it, and what the next run finds there.
struct RecoveryCase {
    const char* name;
    const char* scenario;    // about tile 5's supervisor, which runs
    bool run_break_cleared;  // the killed run had written TDI_RUN_BREAK back
    RecordFields record;
    Outcome outcome;
    Mismatch mismatch;
    // The exact accesses the recovery must make, in order; the three fields that follow are the
    // card's values afterwards.
    std::vector<Access> traffic;
    std::uint32_t state_after;
    std::uint32_t run_break_after;
    std::uint32_t m0_after;
};

// The recovery acts only when the first two reads match the record. For example, "stopped, M0
// changed" reads status 2 and run break 1, which is the stop request; it writes back 0xdead, runs
// GET_DATA_M0, writes the old run break 0 and resumes, leaving state 1 and M0 0xdead.
TEST(BracketRecovery, PutsTheCardBackOnlyWhenItShowsWhatTheKilledRunLeft) {
    // {held, releasing, tile, context, initial state, old run break, stop request, saved M0}
    const RecordFields stopped_with_m0{CONTEXT | SCRATCH, 0, 5, 0, 1, 0, 1, 0xdead};
    const RecordFields stopped{CONTEXT, 0, 5, 0, 1, 0, 1, 0};
    const RecordFields releasing{CONTEXT, 1, 5, 0, 1, 0, 1, 0};
    const RecordFields quiescent_with_m0{SCRATCH, 0, 5, 0, 2, 0, 0, 0xdead};
    // The two reads every case that touches the card starts with: TDI_STATUS, then TDI_RUN_BREAK.
    const auto reads = [](std::uint32_t status, std::uint32_t run_break) {
        return std::vector{R(TDI_STATUS, status), R(TDI_RUN_BREAK, run_break)};
    };
    // Other outcomes: an old run break of 1 is written back as 1 with no resume; a stop that never
    // showed gets the run break cleared, then a second status read of 1, and no resume. Run-break
    // values other than the requested one (0, 0x81, 0x100), or a running state where a stop or
    // quiescence was recorded, lead to Discarded. Context 9 and tile 5120 lie outside the card,
    // and a record with nothing held is NothingOpen; these three make no access at all.
    const RecoveryCase cases[] = {
        // Put back.
        {"stopped, M0 changed", "tile 5 run-break 1", false, stopped_with_m0, Outcome::Closed,
         Mismatch::None,
         traffic({reads(2, 1),
                  {W(TDI_DATA, 0xdead)},
                  instruction(0, GET_DATA_M0),
                  {W(TDI_RUN_BREAK, 0), W(TDI_RESUME, 1)}}),
         1, 0, 0xdead},
        {"stopped, M0 put back already", "tile 5 run-break 1", false, stopped, Outcome::Closed,
         Mismatch::None, traffic({reads(2, 1), {W(TDI_RUN_BREAK, 0), W(TDI_RESUME, 1)}}), 1, 0, 17},
        {"stopped, the run break restored but no resume", "tile 5 run-break 1", true, releasing,
         Outcome::Closed, Mismatch::None,
         traffic({reads(2, 0), {W(TDI_RUN_BREAK, 0), W(TDI_RESUME, 1)}}), 1, 0, 17},
        {"stopped, releasing, the run break still as requested", "tile 5 run-break 1", false,
         releasing, Outcome::Closed, Mismatch::None,
         traffic({reads(2, 1), {W(TDI_RUN_BREAK, 0), W(TDI_RESUME, 1)}}), 1, 0, 17},
        {"its bit was set before the run: no resume",
         "tile 5 run-break 1",
         false,
         {CONTEXT, 0, 5, 0, 1, 1, 1, 0},
         Outcome::Closed,
         Mismatch::None,
         traffic({reads(2, 1), {W(TDI_RUN_BREAK, 1)}}),
         2,
         1,
         17},
        {"the stop never showed", "tile 5 context 0 never-stops\ntile 5 run-break 1", false,
         stopped, Outcome::Closed, Mismatch::None,
         traffic({reads(1, 1), {W(TDI_RUN_BREAK, 0), R(TDI_STATUS, 1)}}), 1, 0, 17},
        {"a quiescent context, M0 changed", "tile 5 context 0 state 2", false, quiescent_with_m0,
         Outcome::Closed, Mismatch::None,
         traffic({reads(2, 0), {W(TDI_DATA, 0xdead)}, instruction(0, GET_DATA_M0)}), 2, 0, 0xdead},
        // Discarded after the two reads.
        {"reloaded: running, run break clear", "", false, stopped_with_m0, Outcome::Discarded,
         Mismatch::RunBreakChanged, reads(1, 0), 1, 0, 17},
        {"someone else's run break", "tile 5 run-break 0x81", false, stopped, Outcome::Discarded,
         Mismatch::RunBreakChanged, reads(2, 0x81), 2, 0x81, 17},
        {"released by someone, running", "", false, releasing, Outcome::Discarded,
         Mismatch::ContextNotStopped, reads(1, 0), 1, 0, 17},
        {"M0 held, but the stop never showed", "tile 5 context 0 never-stops\ntile 5 run-break 1",
         false, stopped_with_m0, Outcome::Discarded, Mismatch::ContextNotStopped, reads(1, 1), 1, 1,
         17},
        {"a quiescent context runs now", "", false, quiescent_with_m0, Outcome::Discarded,
         Mismatch::StateChanged, reads(1, 0), 1, 0, 17},
        {"a quiescent context's run break changed",
         "tile 5 context 0 state 2\ntile 5 run-break 0x100", false, quiescent_with_m0,
         Outcome::Discarded, Mismatch::RunBreakChanged, reads(2, 0x100), 2, 0x100, 17},
        // Without a register access.
        {"no such context",
         "",
         false,
         {CONTEXT, 0, 5, 9, 1, 0, 0x200, 0},
         Outcome::Discarded,
         Mismatch::NoSuchContext,
         {},
         1,
         0,
         17},
        {"no such tile",
         "",
         false,
         {CONTEXT, 0, 5120, 0, 1, 0, 1, 0},
         Outcome::Discarded,
         Mismatch::NoSuchContext,
         {},
         1,
         0,
         17},
        {"nothing held",
         "tile 5 run-break 1",
         false,
         {0, 0, 5, 0, 1, 0, 1, 0},
         Outcome::NothingOpen,
         Mismatch::None,
         {},
         2,
         1,
         17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedCard sim(
            std::string("tiles 8\ndefault supervisor state 1\ntile 5 context 0 m 0 17\n") +
            c.scenario + "\n");
        Device device = sim.open();
        // A stop by the run break shows at the first TDI_STATUS read; the killed run made it.
        (void)device.tile_context_state(5, 0);
        // Done before the log is cleared, so that this write is not counted as recovery traffic.
        if (c.run_break_cleared) {
            ASSERT_TRUE(device.write_tile_debug(5, TDI_RUN_BREAK, 0));
        }
        sim.card().clear_log();
        BracketRecord record{};
        record.stamp();
        fill(record, c.record);
        // A pid the recovery must carry over into its result.
        record.pid = 77;

        const auto recovered = close_open_bracket(device, record, record.recorded_owner());
        ASSERT_TRUE(recovered) << recovered.error().message();
        EXPECT_EQ(recovered->outcome, c.outcome);
        EXPECT_EQ(recovered->mismatch, c.mismatch);
        EXPECT_EQ(recovered->pid, 77U);
        EXPECT_EQ(sim.accesses(), c.traffic);
        EXPECT_FALSE(record.is_open());
        EXPECT_TRUE(record.stamped());
        EXPECT_EQ(sim.card().context_state(5, 0), c.state_after);
        EXPECT_EQ(sim.card().run_break(5), c.run_break_after);
        EXPECT_EQ(sim.card().m_register(5, 0, 0), c.m0_after);
        EXPECT_EQ(sim.card().violations(), 0U);
    }
}

// A context whose stop, still requested by the killed run, shows only after the next run's first
// look: the state read after the run break is put back is the one that decides the resume.
class StopShowsLate : public testing::ForwardingDevice {
  public:
    using ForwardingDevice::ForwardingDevice;
    // The first call reports the card's real state; every later call still reads the card but
    // reports 2 (stopped).
    [[nodiscard]] Result<std::uint32_t> tile_context_state(std::uint16_t physical_tile,
                                                           std::uint32_t context) const {
        auto state = testing::ForwardingDevice::tile_context_state(physical_tile, context);
        return ++reads_ == 1 ? state : Result<std::uint32_t>(2);
    }

  private:
    // mutable because the seam's operations are const.
    mutable int reads_ = 0;
};

// The status read after the run break is put back returns 1 from the card, yet the fake reports it
// as stopped. That second look alone decides the resume.
TEST(BracketRecovery, AStopThatShowsAfterTheFirstLookIsResumed) {
    SimulatedCard sim(
        "tiles 8\ndefault supervisor state 1\ntile 5 context 0 never-stops\n"
        "tile 5 run-break 1\n");
    Device device = sim.open();
    sim.card().clear_log();
    BracketRecord record{};
    fill(record, {CONTEXT, 0, 5, 0, 1, 0, 1, 0});

    const StopShowsLate late(device);
    const auto recovered = close_open_bracket(late, record, record.recorded_owner());
    ASSERT_TRUE(recovered) << recovered.error().message();
    EXPECT_EQ(recovered->outcome, Outcome::Closed);
    EXPECT_TRUE(recovered->resumed);
    EXPECT_EQ(sim.accesses(),
              (std::vector{R(TDI_STATUS, 1), R(TDI_RUN_BREAK, 1), W(TDI_RUN_BREAK, 0),
                           R(TDI_STATUS, 1), W(TDI_RESUME, 1)}));
    EXPECT_FALSE(record.is_open());
}

// The first instruction, the one that puts M0 back, fails with status 0x4. The recovery still
// restores the run break and resumes, then returns the error with the record closed; M0 stays at
// 17.
TEST(BracketRecovery, AnMRegisterTheCardWillNotTakeBackIsReportedOnceTheContextIsLetGo) {
    SimulatedCard sim(
        "tiles 8\ndefault supervisor state 1\ntile 5 context 0 m 0 17\ntile 5 run-break 1\n"
        "tile 5 fail-instruction 1 status 0x4\n");
    Device device = sim.open();
    (void)device.tile_context_state(5, 0);
    sim.card().clear_log();
    BracketRecord record{};
    fill(record, {CONTEXT | SCRATCH, 0, 5, 0, 1, 0, 1, 0xdead});

    const auto recovered = close_open_bracket(device, record, record.recorded_owner());
    ASSERT_FALSE(recovered);
    EXPECT_EQ(recovered.error().message(),
              "invalid device data: TDI instruction failed with status 0x4");
    EXPECT_EQ(sim.accesses(), traffic({{R(TDI_STATUS, 2), R(TDI_RUN_BREAK, 1), W(TDI_DATA, 0xdead)},
                                       instruction(0, GET_DATA_M0, 0x4),
                                       {W(TDI_RUN_BREAK, 0), W(TDI_RESUME, 1)}}));
    EXPECT_FALSE(record.is_open()) << "not left for the next run to retry";
    EXPECT_EQ(sim.card().context_state(5, 0), 1U);
    EXPECT_EQ(sim.card().m_register(5, 0, 0), 17U);
}

// The first recovery fails at its run-break write, after M0 is back, and leaves releasing set. The
// second recovery therefore does not write M0 again (restored_m0 false); it only restores the run
// break and resumes.
TEST(BracketRecovery, AFailedRecoveryStaysOpenAndTheNextRunFinishesIt) {
    SimulatedCard sim(
        "tiles 8\ndefault supervisor state 1\ntile 5 context 0 m 0 17\ntile 5 run-break 1\n");
    Device device = sim.open();
    (void)device.tile_context_state(5, 0);
    BracketRecord record{};
    fill(record, {CONTEXT | SCRATCH, 0, 5, 0, 1, 0, 1, 0xdead});

    const FailingWrites run_break_fails(device, TDI_RUN_BREAK, 1);
    const auto failed = close_open_bracket(run_break_fails, record, record.recorded_owner());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "invalid device data: write of register 1 failed");
    EXPECT_EQ(fields_of(record), (RecordFields{CONTEXT, 1, 5, 0, 1, 0, 1, 0xdead}))
        << "M0 put back, the run break not known to be";

    const auto finished = close_open_bracket(device, record, record.recorded_owner());
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->outcome, Outcome::Closed);
    EXPECT_FALSE(finished->restored_m0);
    EXPECT_TRUE(finished->resumed);
    EXPECT_FALSE(record.is_open());
    EXPECT_EQ(sim.card().context_state(5, 0), 1U);
    EXPECT_EQ(sim.card().m_register(5, 0, 0), 0xdeadU);
    EXPECT_EQ(sim.card().run_break(5), 0U);
}

}  // namespace
}  // namespace vek_driver
