// What the brackets note in their record, and when: the record as it stands at each card write,
// closed once everything is put back, left open where putting something back failed.

#include <gtest/gtest.h>

#include <functional>

#include "card_write_steps.hpp"
#include "failing_writes.hpp"
#include "simulated_card.hpp"

namespace vek_driver {
namespace {

using namespace test_support;

// The instruction read_special is given for special 0xa1; it shows in the step log as "run
// 0x410000a1".
constexpr std::uint32_t GET_MUXPAIR_M0 = 0x410000A1;
// Flags of the held field, combined as CONTEXT | SCRATCH when both the context and M0 are held.
constexpr std::uint32_t CONTEXT = BracketRecord::CONTEXT_HELD;
constexpr std::uint32_t SCRATCH = BracketRecord::SCRATCH_HELD;
// All fields zero: how a closed record reads.
const RecordFields CLOSED{};

// Tile 5's supervisor runs; M register 0 holds 0xdead, M register 3 holds 33, INCOMING_MUXPAIR 17.
constexpr const char* TILE_5 =
    "tiles 8\n"
    "default supervisor state 1\n"
    "tile 5 context 0 m 0 0xdead\n"
    "tile 5 context 0 m 3 33\n"
    "tile 5 context 0 special 0xa1 17\n";

enum class Bracket { Special, MRegister };

// Special reads special 0xa1 with an inactive context taken as quiescent; MRegister reads M
// register 3. Both run in tile 5, context 0.
Result<std::uint32_t> run_bracket(const CardWriteSteps& registers, Bracket bracket) {
    return bracket == Bracket::Special ? read_special(registers, 5, 0, GET_MUXPAIR_M0, true)
                                       : read_m(registers, 5, 0, 3);
}

// Each expected step pairs a card access with the record's fields as they stand when that access
// is made.
struct ContentCase {
    const char* name;
    const char* scenario;  // added to TILE_5
    Bracket bracket;
    std::vector<NotedStep> steps;
};

// The first step of the running case already sees held CONTEXT and stop request 1, so the record
// is written before the card write it describes. The saved M0 0xdead appears at the instruction
// that overwrites M0, and releasing turns to 1 before the two final writes.
TEST(BracketRecord, NotesEachChangeBeforeTheCardWriteThatMakesIt) {
    // {held, releasing, tile, context, initial state, old run break, stop request, saved M0}
    const RecordFields stopping{CONTEXT, 0, 5, 0, 1, 0, 1, 0};
    const RecordFields stopped_m0_held{CONTEXT | SCRATCH, 0, 5, 0, 1, 0, 1, 0xdead};
    const RecordFields releasing{CONTEXT, 1, 5, 0, 1, 0, 1, 0xdead};
    // A stopped context (state 2) is not held and gets no stop request; only M0 is saved later.
    const RecordFields quiescent{0, 0, 5, 0, 2, 0, 0, 0};
    const RecordFields quiescent_m0_held{SCRATCH, 0, 5, 0, 2, 0, 0, 0xdead};
    // Old run break 1: the bit was set before the run, so the bracket writes it back as 1 rather
    // than clearing it.
    const RecordFields bit_set_before{CONTEXT, 0, 5, 0, 1, 1, 1, 0};
    const ContentCase cases[] = {
        {"special register of a running context",
         "",
         Bracket::Special,
         {{"W r1 0x1", stopping},
          {"read M0", stopping},
          {"run 0x410000a1", stopped_m0_held},
          {"read M0", stopped_m0_held},
          {"W r7 0xdead", stopped_m0_held},
          {"run 0x41000070", stopped_m0_held},
          {"W r1 0x0", releasing},
          {"W r6 0x1", releasing}}},
        {"special register of a stopped context",
         "tile 5 context 0 state 2\n",
         Bracket::Special,
         {{"read M0", quiescent},
          {"run 0x410000a1", quiescent_m0_held},
          {"read M0", quiescent_m0_held},
          {"W r7 0xdead", quiescent_m0_held},
          {"run 0x41000070", quiescent_m0_held}}},
        {"special register of an inactive context",
         "tile 5 context 0 state 0\n",
         Bracket::Special,
         {{"read M0", {0, 0, 5, 0, 0, 0, 0, 0}},
          {"run 0x410000a1", {SCRATCH, 0, 5, 0, 0, 0, 0, 0xdead}},
          {"read M0", {SCRATCH, 0, 5, 0, 0, 0, 0, 0xdead}},
          {"W r7 0xdead", {SCRATCH, 0, 5, 0, 0, 0, 0, 0xdead}},
          {"run 0x41000070", {SCRATCH, 0, 5, 0, 0, 0, 0, 0xdead}}}},
        {"M register of a running context",
         "",
         Bracket::MRegister,
         {{"W r1 0x1", stopping},
          {"read M3", stopping},
          {"W r1 0x0", {CONTEXT, 1, 5, 0, 1, 0, 1, 0}},
          {"W r6 0x1", {CONTEXT, 1, 5, 0, 1, 0, 1, 0}}}},
        {"M register of a stopped context",
         "tile 5 context 0 state 3\n",
         Bracket::MRegister,
         {{"read M3", {0, 0, 5, 0, 3, 0, 0, 0}}}},
        {"M register of a context whose run-break bit was set",
         "tile 5 run-break 1\n"
         "tile 5 context 0 stop-delay 1\n",
         Bracket::MRegister,
         {{"W r1 0x1", bit_set_before},
          {"read M3", bit_set_before},
          {"W r1 0x1", {CONTEXT, 1, 5, 0, 1, 1, 1, 0}}}},
    };
    // Each case gets a fresh card, so its steps start from the scenario's own state.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedCard sim(std::string(TILE_5) + c.scenario);
        Device device = sim.open();
        BracketRecord record{};
        // The stamp and the pid are set first, to show that the bracket clears only its own fields
        // and leaves these two alone.
        record.stamp();
        record.pid = 4242;
        device.record_brackets_in(&record);
        // Logs each card access together with a snapshot of the record at that moment.
        const CardWriteSteps registers(device);
        EXPECT_TRUE(run_bracket(registers, c.bracket));
        EXPECT_EQ(registers.steps(), c.steps);
        EXPECT_EQ(fields_of(record), CLOSED);
        EXPECT_FALSE(record.is_open());
        EXPECT_TRUE(record.stamped());
        EXPECT_EQ(record.pid, 4242U);
        // Everything the bracket changed on the card has been put back.
        sim.expect_unchanged();
    }
}

// Runs each query with and without a record and compares the card traffic. Keeping a record must
// add, drop or reorder no register access, including in runs that fail.
TEST(BracketRecord, KeepingARecordChangesNoRegisterAccess) {
    using Query = std::function<Result<std::uint32_t>(const Device&)>;
    const std::pair<const char*, Query> queries[] = {
        {"special register",
         [](const Device& d) { return d.read_tile_special_register(5, 0, 0xa1); }},
        {"program counter", [](const Device& d) { return d.read_tile_program_counter(5, 0); }},
        {"worker status", [](const Device& d) { return d.read_tile_worker_status(5, 2); }},
        {"M register", [](const Device& d) { return d.read_tile_m_register(5, 0, 3); }},
    };
    // The three scenarios are: the plain one; a stopped supervisor with a running worker in
    // context 2; and a set run break with the second instruction failing.
    const char* scenarios[] = {"", "tile 5 context 0 state 2\ntile 5 context 2 state 1\n",
                               "tile 5 run-break 1\ntile 5 fail-instruction 2 status 0x5\n"};
    for (const char* scenario : scenarios) {
        for (const auto& [name, query] : queries) {
            SCOPED_TRACE(std::string(name) + " on " + scenario);
            std::vector<Access> without;
            std::vector<Access> with;
            // A new card for each run, so that both access logs start from the same state.
            for (const bool keep : {false, true}) {
                SimulatedCard sim(std::string(TILE_5) + scenario);
                Device device = sim.open();
                BracketRecord record{};
                if (keep) {
                    device.record_brackets_in(&record);
                }
                (void)query(device);
                (keep ? with : without) = sim.accesses();
                EXPECT_FALSE(record.is_open());
            }
            EXPECT_EQ(with, without);
        }
    }
}

// A failure of one register write, or of one of the card's instructions.
struct FailureCase {
    const char* name;
    const char* scenario;  // added to TILE_5
    // Together with nth, picks which write of this register fails; for TDI_RUN_BREAK, 1 is the
    // stop request and 2 is the restore.
    std::uint32_t failing_register;
    int nth;  // 0: no write fails
    RecordFields after;
};

// Every failure leaves the record closed except a failed run-break restore or resume, after which
// the context may still be held stopped.
TEST(BracketRecord, ClosedAfterEveryFailureButAFailedRelease) {
    // M0 has already been put back, but the context is still noted as held while being released.
    const RecordFields context_left_held{CONTEXT, 1, 5, 0, 1, 0, 1, 0xdead};
    const FailureCase cases[] = {
        {"success", "", 0, 0, CLOSED},
        {"saving M0 fails", "tile 5 fail-instruction 1 status 0x3\n", 0, 0, CLOSED},
        {"the operation fails", "tile 5 fail-instruction 2 status 0x5\n", 0, 0, CLOSED},
        {"an instruction never completes", "tile 5 busy forever\n", 0, 0, CLOSED},
        {"the context never stops", "tile 5 context 0 never-stops\n", 0, 0, CLOSED},
        {"the stop request fails", "", TDI_RUN_BREAK, 1, CLOSED},
        // A failed scratch restore is the run's own error to report, not the next run's.
        {"putting M0 back fails, then the context is let go",
         "tile 5 fail-instruction 4 status 0x1\n", 0, 0, CLOSED},
        {"writing M0 back fails, then the context is let go", "", TDI_DATA, 1, CLOSED},
        {"putting M0 back fails in a stopped context",
         "tile 5 context 0 state 2\ntile 5 fail-instruction 4 status 0x1\n", 0, 0, CLOSED},
        {"writing M0 back fails in an inactive context", "tile 5 context 0 state 0\n", TDI_DATA, 1,
         CLOSED},
        {"the operation fails in a stopped context",
         "tile 5 context 0 state 2\ntile 5 fail-instruction 2 status 0x5\n", 0, 0, CLOSED},
        // The context may still be held stopped: only the next run can let it go.
        {"the run-break restore fails", "", TDI_RUN_BREAK, 2, context_left_held},
        {"the resume fails", "", TDI_RESUME, 1, context_left_held},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedCard sim(std::string(TILE_5) + c.scenario);
        Device device = sim.open();
        BracketRecord record{};
        device.record_brackets_in(&record);
        const FailingWrites registers(device, c.failing_register, c.nth);
        // Every scenario string in these cases injects a failure, so only the first case succeeds.
        const bool succeeds = c.nth == 0 && std::string_view(c.scenario).empty();
        EXPECT_EQ(read_special(registers, 5, 0, GET_MUXPAIR_M0, true).has_value(), succeeds);
        EXPECT_EQ(fields_of(record), c.after);
    }
}

}  // namespace
}  // namespace vek_driver
