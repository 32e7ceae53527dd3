// Scenario text: what each kind of line sets, and the errors for lines that are wrong.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "card_test_support.hpp"
#include "vek_sim/errno_and_signal_names.hpp"
#include "vek_sim/scenario.hpp"

namespace vek_sim {
namespace {

using card_test::make_card;

// A '#' starts a comment anywhere on a line. Blank lines, leading spaces, a trailing tab and a
// CRLF ending are all ignored. Numbers may be hexadecimal or decimal, so 0x10 gives 16 tiles, and
// 0x1F and 31 put the same value 31 into M registers 1 and 2.
TEST(Scenario, CommentsBlankLinesAndNumberForms) {
    Card card = make_card(
        "# a card\n"
        "\n"
        "tiles 0x10   # sixteen\n"
        "   tile 3 context 0 m 1 0x1F\t\n"
        "tile 3 context 0 m 2 31\r\n");
    EXPECT_EQ(card.tile_count(), 16u);
    EXPECT_EQ(card.m_register(3, 0, 1), 31u);
    EXPECT_EQ(card.m_register(3, 0, 2), 31u);
}

// The tile line comes before both default lines in the text, yet tile 2 context 0 keeps its state
// 2. So defaults are applied before every tile line, whatever their position. The supervisor
// default reaches context 0 and the worker default reaches context 6.
TEST(Scenario, DefaultsApplyBeforeTileLinesWhereverTheyStand) {
    Card card = make_card(
        "tiles 4\n"
        "tile 2 context 0 state 2\n"
        "default supervisor state 1\n"
        "default worker state 3\n");
    EXPECT_EQ(card.context_state(0, 0), 1);
    EXPECT_EQ(card.context_state(2, 0), 2);
    EXPECT_EQ(card.context_state(1, 6), 3);
}

// Ranges include both ends: '2..4' covers tiles 2, 3 and 4, and '1..6' covers contexts 1 to 6.
// Context 0 is outside both ranges and must stay 0.
TEST(Scenario, RangesOfTilesAndContexts) {
    Card card = make_card("tiles 10\ntile 2..4 context 1..6 state 1\ntile 7 context 0..6 m 3 5\n");
    // Every tile is checked, so tiles 0, 1 and 5..9 prove that a range touches nothing outside
    // itself.
    for (std::uint32_t t = 0; t < 10; ++t) {
        EXPECT_EQ(card.context_state(t, 1), t >= 2 && t <= 4 ? 1 : 0) << t;
        EXPECT_EQ(card.context_state(t, 0), 0) << t;
    }
    // Tile 7 context 6 is the last context of the range '0..6', so the m setting reached the upper
    // end.
    EXPECT_EQ(card.m_register(7, 6, 3), 5u);
}

TEST(Scenario, ContextRegistersAndException) {
    Card card = make_card(
        "tiles 2\n"
        "tile 1 context 2 special 0xa3 7\n"
        "tile 1 context 2 pc 0x1234\n"
        "tile 1 context 2 status-word 0x10f\n"
        "tile 1 context 2 exception 9\n");
    EXPECT_EQ(card.special_register(1, 2, 0xA3), 7u);
    // The expectations show pc landing in special register 0 and status-word in special register
    // 1.
    EXPECT_EQ(card.special_register(1, 2, 0), 0x1234u);
    // Worked through: 0x10f has bits 7..4 equal to 0. Exception 9 puts 1001 there, giving 0x100 |
    // 0x90 | 0x0F = 0x19F. Bits 8 and 3..0 are kept.
    EXPECT_EQ(card.special_register(1, 2, 1), 0x19Fu) << "the exception replaces bits 7..4 only";
}

// Card-wide settings live on the parsed scenario rather than on a tile, so this test calls
// parse_scenario directly. On failure the result carries an error with message().
TEST(Scenario, CardWideSettings) {
    auto scenario = parse_scenario(
        "window frozen\n"
        "log-capacity 100\n"
        "default stop-delay 4\n"
        "default inactive does-not-stop\n"
        "default break-state 3\n"
        "interrupt SIGTERM at 5000\n"
        "fault open EACCES\n"
        "fault mmap 12\n"
        "fault attach result 1\n"
        "fault set-id result 2 errno ENOTTY\n"
        "fault munmap EINVAL\n"
        "fault close EIO\n");
    // ASSERT rather than EXPECT, so the dereferences below never run on a failed parse.
    ASSERT_TRUE(scenario) << scenario.error().message();
    EXPECT_EQ(scenario->window, WindowMode::Frozen);
    EXPECT_EQ(scenario->log_capacity, 100u);
    EXPECT_EQ(scenario->stop_delay, 4u);
    EXPECT_FALSE(scenario->inactive_stops);
    EXPECT_EQ(scenario->break_state, 3);
    EXPECT_EQ(scenario->interrupt.signal, SIGTERM);
    EXPECT_EQ(scenario->interrupt.at_access, 5000u);
    const DriverFaults& f = scenario->faults;
    // A fault given only an errno name is active, fails with result -1 and sets that errno.
    EXPECT_EQ(f.open.active, 1u);
    EXPECT_EQ(f.open.error, EACCES);
    EXPECT_EQ(f.open.result, -1);
    // An errno may also be a plain number; 12 is stored as written.
    EXPECT_EQ(f.mmap.error, 12);
    EXPECT_EQ(f.attach.result, 1);
    // 'result N' without 'errno' sets only the result and leaves the error at 0.
    EXPECT_EQ(f.attach.error, 0) << "errno left as it is";
    EXPECT_EQ(f.set_id.result, 2);
    EXPECT_EQ(f.set_id.error, ENOTTY);
    EXPECT_EQ(f.munmap.error, EINVAL);
    EXPECT_EQ(f.close.error, EIO);
}

// Tile 1 gets one of each tile-level fault, and tile 0 covers the forms without counts ('busy
// forever', 'never-stops').
TEST(Scenario, TileFaults) {
    Card card = make_card(
        "tiles 2\n"
        "tile 1 busy 5 value 0x18\n"
        "tile 1 fail-instruction 3 status 0x15\n"
        "tile 1 completion-status 0x10\n"
        "tile 1 stall status 7 150\n"
        "tile 1 stall instruction-status 2 30\n"
        "tile 0 busy forever\n"
        "tile 0 context 4 never-stops\n"
        "tile 0 context 4 stop-delay 9\n");
    // The faults are read back field by field from the tile's TileFaults.
    const TileFaults& faults = card.tile(1).faults;
    EXPECT_EQ(faults.busy_reads, 5u);
    EXPECT_EQ(faults.busy_value, 0x18u);
    EXPECT_EQ(faults.fail_instruction, 3u);
    EXPECT_EQ(faults.fail_status, 0x15u);
    EXPECT_EQ(faults.completion_status, 0x10u);
    // 'stall status 7 150' is read as the read number first, then the milliseconds.
    EXPECT_EQ(faults.status_stall.at_read, 7u);
    EXPECT_EQ(faults.status_stall.milliseconds, 150u);
    EXPECT_EQ(faults.instruction_status_stall.at_read, 2u);
    EXPECT_EQ(card.tile(0).faults.busy_forever, 1u);
    // 'busy forever' without a value still sets busy_value to 0x8. That matches the rule, shown in
    // the error table, that a busy value must have bit 3 set.
    EXPECT_EQ(card.tile(0).faults.busy_value, 0x8u);
    EXPECT_EQ(card.tile(0).contexts[4].faults.never_stops, 1u);
    EXPECT_EQ(card.tile(0).contexts[4].faults.stop_delay, 9u);
}

// Each case checks the three places a name can land: the context state, the status word's
// exception bits and the tile's receive error. Fields the line does not touch must stay 0.
TEST(Scenario, NamesStandForTheNumbersTheToolPrintsNamesFor) {
    struct NamedCase {
        const char* line;
        std::uint32_t tile;
        std::uint32_t context;
        std::uint8_t state;
        std::uint32_t status_word;
        std::uint32_t receive_error;
    };
    const NamedCase cases[] = {
        {"tile 1 context 0 state inactive", 1, 0, 0, 0, 0},
        {"tile 1 context 0 state running", 1, 0, 1, 0, 0},
        {"tile 1 context 0 state stopped", 1, 0, 2, 0, 0},
        {"tile 1 context 0 state stopped-3", 1, 0, 3, 0, 0},
        {"tile 1 context 2 exception None", 1, 2, 0, 0x0, 0},
        {"tile 1 context 2 exception FloatingPoint", 1, 2, 0, 0x50, 0},
        {"tile 1 context 2 exception InvalidMemoryAddress", 1, 2, 0, 0x80, 0},
        {"tile 1 context 2 exception InstructionBreak", 1, 2, 0, 0xF0, 0},
        {"tile 1 receive-error None", 1, 0, 0, 0, 0},
        {"tile 1 receive-error InstructionClash", 1, 0, 0, 0, 1},
        {"tile 1 receive-error Address", 1, 0, 0, 0, 3},
        {"tile 1 receive-error Modification", 1, 0, 0, 0, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case builds a fresh two-tile card, so no case can see another's settings.
        Card card = make_card(std::string("tiles 2\n") + c.line + "\n");
        EXPECT_EQ(card.context_state(c.tile, c.context), c.state);
        EXPECT_EQ(card.special_register(c.tile, c.context, SPECIAL_STATUS), c.status_word);
        EXPECT_EQ(card.tile(c.tile).receive_error, c.receive_error);
    }
    // State names are also accepted after 'default' and 'break-state'. The default break-state
    // stopped-3 (3) applies to context 0, and context 1's own line overrides it with stopped (2).
    Card card = make_card(
        "tiles 1\ndefault supervisor state running\ndefault worker state stopped-3\n"
        "default break-state stopped-3\ntile 0 context 1 break-state stopped\n");
    EXPECT_EQ(card.context_state(0, 0), 1);
    EXPECT_EQ(card.context_state(0, 6), 3);
    EXPECT_EQ(card.tile(0).contexts[0].faults.break_state, 3);
    EXPECT_EQ(card.tile(0).contexts[1].faults.break_state, 2);
}

// The q720 card's logical tiles 0..3 are physical 0, 2, 64 and 66; logical 5 is 130.
TEST(Scenario, TilesByLogicalNumber) {
    // There is no 'tiles' line, so the default tile count must be large enough for physical tiles
    // 130 and 63.
    Card card = make_card(
        "tile logical 0..3 context 0 state running\n"
        "tile logical 5 receive-error 3\n"
        "tile logical 1471 data 7\n");
    // Logical 0..3 expands to physical 0, 2, 64 and 66, so the tiles in between must stay
    // untouched.
    for (const std::uint32_t physical : {0u, 2u, 64u, 66u}) {
        EXPECT_EQ(card.context_state(physical, 0), 1) << physical;
    }
    EXPECT_EQ(card.context_state(1, 0), 0) << "physical 1 is logical 90";
    EXPECT_EQ(card.context_state(65, 0), 0);
    EXPECT_EQ(card.tile(130).receive_error, 3u);
    // Logical 1471, the highest logical number the error table accepts, maps to physical tile 63.
    EXPECT_EQ(card.tile(63).data, 7u);
}

// The lines on the same context run in text order and the last one wins. The default is applied
// first even though it is written last.
TEST(Scenario, ProgramCounterSteps) {
    Card card = make_card(
        "tiles 3\n"
        "tile 1 context 0..6 pc-step 0x10\n"
        "tile 1 context 2 stuck\n"
        "tile 2 context 0 stuck\n"
        "tile 2 context 0 pc-step 8\n"
        "default pc-step 12\n");
    EXPECT_EQ(card.tile(0).contexts[0].faults.pc_step, 12u) << "the default applies first";
    EXPECT_EQ(card.tile(1).contexts[1].faults.pc_step, 0x10u);
    // 'stuck' after 'pc-step 0x10' replaces the step with 0, while the other contexts of the range
    // keep 0x10.
    EXPECT_EQ(card.tile(1).contexts[2].faults.pc_step, 0u) << "stuck: a step of 0";
    // Here 'pc-step 8' follows 'stuck', so the step is 8 again.
    EXPECT_EQ(card.tile(2).contexts[0].faults.pc_step, 8u) << "a later line overrides";
    // With no pc-step line and no default, every context starts at DEFAULT_PC_STEP.
    EXPECT_EQ(make_card("tiles 1\n").tile(0).contexts[3].faults.pc_step, DEFAULT_PC_STEP);
}

// One bad scenario line paired with the exact message its parse must fail with.
struct BadLine {
    const char* text;
    const char* error;
};

class ScenarioError_ : public ::testing::TestWithParam<BadLine> {};

TEST_P(ScenarioError_, NamesTheLineAndTheProblem) {
    const std::string text = std::string("tiles 16\n# comment\n") + GetParam().text + "\n";
    auto scenario = parse_scenario(text);
    ASSERT_FALSE(scenario) << GetParam().text;
    // The whole message is compared, including any 'did you mean' suggestion or full list of
    // choices.
    EXPECT_EQ(scenario.error().message(), GetParam().error);
}

// Close misspellings get one suggestion, and other unknown words get the full list. Ranges are
// checked tile by tile. In 'logical 0..3', logicals 0 and 1 map to physical 0 and 2, which are
// below 16, so the error names logical 2 (physical 64). Window offsets must be multiples of 4 no
// higher than 524284; 0x80000 is 524288. 'tile 3 exchange 4' fails on a missing control. Errno and
// signal names are case-exact.
INSTANTIATE_TEST_SUITE_P(
    Table, ScenarioError_,
    ::testing::Values(
        BadLine{"tilez 3", "line 3: unknown setting 'tilez'; did you mean 'tiles'?"},
        BadLine{"tile", "line 3: missing tile number"},
        BadLine{"tile x context 0 state 1", "line 3: invalid tile number 'x'"},
        BadLine{"tile 5120 data 1", "line 3: tile number 5120 is out of range 0..5119"},
        BadLine{"tile 20 data 1", "line 3: tile 20 is not below the tile count 16"},
        BadLine{"tile 4..2 data 1", "line 3: empty tile number range '4..2'"},
        BadLine{"tile 3", "line 3: missing tile setting"},
        BadLine{"tile 3 colour red",
                "line 3: unknown tile setting 'colour'; expected one of: context, run-break, "
                "receive-error, exchange, status-bits, data, register, busy, fail-instruction, "
                "completion-status, stall"},
        BadLine{"tile 3 contxt 0 state 1",
                "line 3: unknown tile setting 'contxt'; did you mean 'context'?"},
        BadLine{"tile 3 context 7 state 1", "line 3: context number 7 is out of range 0..6"},
        BadLine{"tile 3 context 0 state 4", "line 3: state 4 is out of range 0..3"},
        BadLine{"tile 3 context 0 state", "line 3: missing state"},
        BadLine{"tile 3 context 0 state 1 2", "line 3: unexpected '2' at the end of the line"},
        BadLine{"tile 3 context 0 m 16 1", "line 3: M register 16 is out of range 0..15"},
        BadLine{"tile 3 context 0 m 1 0x100000000",
                "line 3: value 0x100000000 does not fit in 32 bits"},
        BadLine{"tile 3 context 0 special 256 1",
                "line 3: special register 256 is out of range 0..255"},
        BadLine{"tile 3 context 0 exception 16", "line 3: exception code 16 is out of range 0..15"},
        BadLine{"tile 3 context 0 fly",
                "line 3: unknown context setting 'fly'; expected one of: state, m, special, pc, "
                "status-word, exception, stop-delay, never-stops, inactive, break-state, pc-step, "
                "stuck"},
        BadLine{"tile 3 context 0 status 1",
                "line 3: unknown context setting 'status'; did you mean 'status-word'?"},
        BadLine{"tile 3 context 0 stat 1",
                "line 3: unknown context setting 'stat'; did you mean 'state'?"},
        BadLine{"tile 3 context 0 never-stop",
                "line 3: unknown context setting 'never-stop'; did you mean 'never-stops'?"},
        BadLine{"tile 3 context 0 state runing",
                "line 3: unknown state 'runing'; did you mean 'running'?"},
        BadLine{"tile 3 context 0 state asleep",
                "line 3: unknown state 'asleep'; expected a number or one of: inactive, running, "
                "stopped, stopped-3"},
        BadLine{"tile 3 context 0 state 1x", "line 3: invalid state '1x'"},
        BadLine{"tile 3 context 0 break-state running",
                "line 3: state running (1) is out of range 2..3"},
        BadLine{"tile 3 context 0 break-state stoped",
                "line 3: unknown state 'stoped'; did you mean 'stopped'?"},
        BadLine{"tile 3 context 0 exception InvalidMemoryAdress",
                "line 3: unknown exception 'InvalidMemoryAdress'; did you mean "
                "'InvalidMemoryAddress'?"},
        BadLine{"tile 3 context 0 stuck 4", "line 3: unexpected '4' at the end of the line"},
        BadLine{"tile 3 context 0 pc-step -4", "line 3: invalid program counter step '-4'"},
        BadLine{"tile 3 context 0 inactive maybe",
                "line 3: expected 'stops' or 'does-not-stop', found 'maybe'"},
        BadLine{"tile 3 context 0 inactive stop",
                "line 3: expected 'stops' or 'does-not-stop', found 'stop'; did you mean "
                "'stops'?"},
        BadLine{"tile 3 context 0 break-state 1", "line 3: state 1 is out of range 2..3"},
        BadLine{"tile 3 receive-error 8", "line 3: receive error 8 is out of range 0..7"},
        BadLine{"tile 3 receive-error Adress",
                "line 3: unknown receive error 'Adress'; did you mean 'Address'?"},
        BadLine{"tile logical 1472 data 1",
                "line 3: logical tile number 1472 is out of range 0..1471"},
        BadLine{"tile logical 5 data 1",
                "line 3: logical tile 5 (physical 130) is not below the tile count 16"},
        BadLine{"tile logical 0..3 data 1",
                "line 3: logical tile 2 (physical 64) is not below the tile count 16"},
        BadLine{"tile logical", "line 3: missing logical tile number"},
        BadLine{"tile 3 exchange 4", "line 3: missing exchange control"},
        BadLine{"tile 3 status-bits 0x8000001",
                "line 3: status bits 0x8000001 overlap the context states or the receive error"},
        BadLine{"tile 3 register 7 1", "line 3: debug register 7 is not a plain storage register"},
        BadLine{"tile 3 busy 2 value 4", "line 3: busy value 0x4 does not have bit 3 set"},
        BadLine{"tile 3 busy soon", "line 3: invalid busy read count 'soon'"},
        BadLine{"tile 3 fail-instruction 0 status 1",
                "line 3: instruction number 0 is out of range 1..4294967295"},
        BadLine{"tile 3 fail-instruction 2 0x15", "line 3: expected 'status', found '0x15'"},
        BadLine{"tile 3 fail-instruction 2 status 0x10",
                "line 3: failure status 0x10 has none of bits 2..0 set"},
        BadLine{"tile 3 fail-instruction 2 status 0xd",
                "line 3: failure status 0xd has bit 3 (busy) set"},
        BadLine{"tile 3 completion-status 0x11",
                "line 3: completion status 0x11 has some of bits 3..0 set"},
        BadLine{"tile 3 stall status-read 1 5",
                "line 3: expected 'status' or 'instruction-status', found 'status-read'"},
        BadLine{"tile 3 stall status 1 0",
                "line 3: stall milliseconds 0 is out of range 1..600000"},
        BadLine{"tiles 0", "line 3: tile count 0 is out of range 1..5120"},
        BadLine{"default colour 1",
                "line 3: unknown default 'colour'; expected one of: supervisor, worker, "
                "stop-delay, inactive, break-state, pc-step"},
        BadLine{"default pc-stp 4", "line 3: unknown default 'pc-stp'; did you mean 'pc-step'?"},
        BadLine{"default supervisor mood 1", "line 3: expected 'state', found 'mood'"},
        BadLine{"window open", "line 3: expected 'trapped' or 'frozen', found 'open'"},
        BadLine{"window froze",
                "line 3: expected 'trapped' or 'frozen', found 'froze'; did you mean 'frozen'?"},
        BadLine{"fault read EIO",
                "line 3: unknown driver call 'read'; expected one of: open, mmap, munmap, close, "
                "attach, set-id"},
        BadLine{"fault set_id EIO", "line 3: unknown driver call 'set_id'; did you mean 'set-id'?"},
        BadLine{"fault open EACCESS",
                "line 3: unknown errno name 'EACCESS'; did you mean 'EACCES'?"},
        BadLine{"fault open", "line 3: missing errno name"},
        BadLine{"fault attach result 0", "line 3: result 0 is out of range 1..2147483647"},
        BadLine{"fault mmap result 1",
                "line 3: unknown errno name 'result'; expected a number or one of: EPERM, "
                "ENOENT, EINTR, EIO, ENXIO, EBADF, EAGAIN, ENOMEM, EACCES, EFAULT, EBUSY, "
                "EEXIST, ENODEV, EINVAL, ENFILE, EMFILE, ENOTTY, ENOSPC, EROFS, ERANGE, ENOSYS, "
                "ENOTSUP, EOVERFLOW, ETIMEDOUT"},
        BadLine{"interrupt SIGTREM at 3",
                "line 3: unknown signal 'SIGTREM'; did you mean 'SIGTERM'?"},
        BadLine{"interrupt SIGINT 3", "line 3: expected 'at', found '3'"},
        BadLine{"word 0x102 1", "line 3: window offset 0x102 is not a multiple of 4"},
        BadLine{"word 0x80000 1", "line 3: window offset 0x80000 is out of range 0..524284"},
        BadLine{"word 0x30004 1",
                "line 3: window offset 0x30004 is TDI_RUN_BREAK of live tile 0 (logical 0)"},
        BadLine{"log-capacity 0", "line 3: log capacity 0 is out of range 1..16777216"}));

// load_scenario_file reports errors as a plain string prefixed with the path and line. The process
// id in the file name keeps parallel test runs from sharing one file.
TEST(Scenario, FileErrorsNameTheFileAndLine) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("vek-sim-scenario-" + std::to_string(::getpid()) + ".card");
    // The temporary ofstream is flushed and closed at the end of this statement, before the load
    // reads the file.
    std::ofstream(path) << "tiles 4\ntile 9 data 1\n";
    auto scenario = load_scenario_file(path.string());
    ASSERT_FALSE(scenario);
    EXPECT_EQ(scenario.error(), path.string() + ":2: tile 9 is not below the tile count 4");
    // The same path is removed and then loaded again, so the missing-file message is checked with
    // the system's error text.
    std::filesystem::remove(path);
    auto missing = load_scenario_file(path.string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "cannot read scenario " + path.string() + ": No such file or directory");
}

// Loading goes by whether the path can be read as a stream of text, not by file type. A directory
// is refused, while a character device and a pipe are accepted.
TEST(Scenario, ADirectoryIsNoScenarioButAnyReadableFileIs) {
    const auto directory = std::filesystem::temp_directory_path();
    auto refused = load_scenario_file(directory.string());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "cannot read scenario " + directory.string() + ": Is a directory");

    // Like an empty file: the defaults.
    auto empty = load_scenario_file("/dev/null");
    ASSERT_TRUE(empty) << empty.error();
    // An empty source sets nothing, so the scenario has the default tile count and no tile
    // entries.
    EXPECT_EQ(empty->tile_count, DEFAULT_TILE_COUNT);
    EXPECT_TRUE(empty->tiles.empty());

    // A pipe, as a shell's process substitution gives one.
    int ends[2];
    // The pipe's write end is filled and closed before loading. A reader that reads to end of file
    // would otherwise block waiting for more data.
    ASSERT_EQ(::pipe(ends), 0);
    const std::string text = "tiles 9\n";
    ASSERT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(ends[1]);
    // The read end is reached through its /dev/fd path, the same form process substitution passes
    // on a command line.
    auto piped = load_scenario_file("/dev/fd/" + std::to_string(ends[0]));
    ::close(ends[0]);
    ASSERT_TRUE(piped) << piped.error();
    EXPECT_EQ(piped->tile_count, 9u);
}

// One word as it follows 'interrupt', paired with the signal it must give; 0 means the parse must
// fail.
struct SignalCase {
    std::string word;  // as an interrupt line writes it
    int signal;        // 0: refused
};

// Every signal a run can receive may be an interrupt fault: by name, alias, real-time offset or
// number; names outside the real-time range and numbers that are no signal are refused.
TEST(Scenario, InterruptTakesEverySignalARunCanReceive) {
    // Aliases map to the same signal (SIGIOT to SIGABRT, SIGPOLL to SIGIO). Real-time names are
    // offsets from SIGRTMIN or SIGRTMAX and must stay within that range, so SIGRTMAX+1 and
    // SIGRTMIN-1 are refused, and so is SIGRTMIN+ with no offset. The numbers 10 and 64 are
    // accepted, 0 and 65 are not. Names must be upper case and must carry the SIG prefix.
    const std::vector<SignalCase> cases = {
        {"SIGKILL", SIGKILL},
        {"SIGSTOP", SIGSTOP},
        {"SIGTSTP", SIGTSTP},
        {"SIGCONT", SIGCONT},
        {"SIGTTIN", SIGTTIN},
        {"SIGTTOU", SIGTTOU},
        {"SIGUSR1", SIGUSR1},
        {"SIGUSR2", SIGUSR2},
        {"SIGQUIT", SIGQUIT},
        {"SIGALRM", SIGALRM},
        {"SIGXCPU", SIGXCPU},
        {"SIGXFSZ", SIGXFSZ},
        {"SIGVTALRM", SIGVTALRM},
        {"SIGPROF", SIGPROF},
        {"SIGABRT", SIGABRT},
        {"SIGIOT", SIGABRT},
        {"SIGSEGV", SIGSEGV},
        {"SIGBUS", SIGBUS},
        {"SIGSYS", SIGSYS},
        {"SIGPWR", SIGPWR},
        {"SIGSTKFLT", SIGSTKFLT},
        {"SIGIO", SIGIO},
        {"SIGPOLL", SIGIO},
        {"SIGPIPE", SIGPIPE},
        {"SIGILL", SIGILL},
        {"SIGFPE", SIGFPE},
        {"SIGTRAP", SIGTRAP},
        {"SIGRTMIN", SIGRTMIN},
        {"SIGRTMIN+3", SIGRTMIN + 3},
        {"SIGRTMAX", SIGRTMAX},
        {"SIGRTMAX-2", SIGRTMAX - 2},
        {"10", SIGUSR1},
        {"64", 64},
        {"SIGFOO", 0},
        {"SIGRTMIN+99", 0},
        {"SIGRTMAX+1", 0},
        {"SIGRTMIN-1", 0},
        {"SIGRTMIN+", 0},
        {"0", 0},
        {"65", 0},
        {"sigint", 0},
        {"INT", 0},
    };
    for (const SignalCase& c : cases) {
        auto scenario = parse_scenario("tiles 1\ninterrupt " + c.word + " at 7\n");
        if (c.signal == 0) {
            ASSERT_FALSE(scenario) << c.word;
            // What follows is a suggestion or the list of names.
            EXPECT_TRUE(
                scenario.error().message().starts_with("line 2: unknown signal '" + c.word + "'; "))
                << scenario.error().message();
            continue;
        }
        ASSERT_TRUE(scenario) << c.word << ": " << scenario.error().message();
        EXPECT_EQ(scenario->interrupt.signal, c.signal) << c.word;
        // The 'at 7' part must survive every signal form unchanged.
        EXPECT_EQ(scenario->interrupt.at_access, 7u) << c.word;
    }
}

// Real-time signals are written as offsets from SIGRTMIN, and 0 is written as its digits.
TEST(Scenario, SignalNamesAsReportsWriteThem) {
    EXPECT_EQ(signal_name(SIGKILL), "SIGKILL");
    EXPECT_EQ(signal_name(SIGABRT), "SIGABRT");
    EXPECT_EQ(signal_name(SIGRTMIN), "SIGRTMIN");
    EXPECT_EQ(signal_name(SIGRTMIN + 5), "SIGRTMIN+5");
    EXPECT_EQ(signal_name(0), "0");
    // Every signal from 1 to SIGRTMAX must survive the round trip from number to name and back.
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
        EXPECT_EQ(signal_from_name(signal_name(signal)), signal) << signal_name(signal);
    }
}

}  // namespace
}  // namespace vek_sim
