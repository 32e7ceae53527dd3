// The vek-sim runner end to end, with the probe program as the command.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#include "vek_version/vek_version.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "vek_sim/card.hpp"
#include "vek_sim/process.hpp"

namespace vek_sim {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The runner and probe paths come from the VEK_SIM_RUNNER and VEK_SIM_PROBE macros, which must be
// defined when this file is built.
const std::string RUNNER = VEK_SIM_RUNNER;
const std::string PROBE = VEK_SIM_PROBE;

// Each test gets its own scratch directory, named from the pid and the test name so that
// concurrent test processes and tests share no files; TearDown removes it along with every state
// file in it.
class Runner : public ::testing::Test {
  protected:
    void SetUp() override {
        directory_ = std::filesystem::temp_directory_path() /
                     ("vek-sim-runner-" + std::to_string(getpid()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(directory_);
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    // The ofstream is a temporary, so it is flushed and closed before the path is returned and the
    // runner reads the whole file.
    std::string file(const std::string& name, const std::string& text) {
        const auto path = directory_ / name;
        std::ofstream(path) << text;
        return path.string();
    }
    std::string path(const std::string& name) { return (directory_ / name).string(); }

    // Runs the runner with argv after it, the extra environment and an optional delayed signal,
    // under a 20 s timeout. If the process cannot be run at all, the failure is recorded and an
    // empty ProcessResult comes back, so the caller's expectations fail as well.
    ProcessResult run(std::vector<std::string> argv,
                      std::vector<std::pair<std::string, std::string>> environment = {},
                      std::optional<ProcessRequest::DelayedSignal> signal = std::nullopt) {
        argv.insert(argv.begin(), RUNNER);
        ProcessRequest request{argv, std::move(environment)};
        request.timeout = std::chrono::milliseconds(20'000);
        request.send_signal = signal;
        auto result = run_process(request);
        if (!result) {
            ADD_FAILURE() << result.error();
            return {};
        }
        return std::move(*result);
    }

    std::filesystem::path directory_;
};

// Four tiles with every supervisor running; tile 2's exchange words, registers 10 and 11, hold 7
// and 9.
constexpr const char* CARD_TEXT =
    "tiles 4\n"
    "default supervisor state 1\n"
    "tile 2 exchange 7 9\n";

TEST_F(Runner, ServesTheDefaultNodeAndReportsAfterTheCommand) {
    // No real node may exist here, so the probe's open can only reach the runner's simulated one.
    ASSERT_FALSE(std::filesystem::exists("/dev/vek0"));
    // Six driver calls: open, two ioctls, mmap, munmap and close. The single register access is
    // the read of 0x300a8, register 10 of tile 2 (0x30000 + 2 * 0x40 + 10 * 4), which holds 7.
    const ProcessResult result =
        run({"--summary", file("card", CARD_TEXT), "--", PROBE, "open", "map", "attach", "set-id",
             "read", "0x300a8", "unmap", "close"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "0x300a8 = 0x7\n");
    EXPECT_EQ(result.err,
              "summary: 1 register accesses (1 reads, 0 writes), 6 driver calls\n"
              "summary: 0 stops, 0 resumes, 0 instructions (0 failed), 0 violations\n"
              "check: the card is as loaded\n");
}

TEST_F(Runner, GivesTheCommandsExitStatus) {
    // fault open EACCES makes the node's open fail, so the probe prints its step with the error
    // text and exits 1.
    const std::string card = file("card", std::string(CARD_TEXT) + "fault open EACCES\n");
    const ProcessResult failed = run({card, "--", PROBE, "open"});
    EXPECT_EQ(failed.exit_status, 1);
    EXPECT_EQ(failed.err, "open: Permission denied\n");
    // A command killed by a signal gives 128 plus the signal number; a command that cannot be
    // found gives 127.
    EXPECT_EQ(run({card, "--", PROBE, "raise", "15"}).exit_status, 128 + SIGTERM);
    EXPECT_EQ(run({card, "--", "vek-no-such-program"}).exit_status, 127);
}

TEST_F(Runner, KeepsTheStateOfACommandKilledMidway) {
    const std::string state = path("state");
    // Access 1 is the write that sets tile 1's run break and access 2 is the status read; SIGKILL
    // arrives after that read but before its value is printed, so nothing reaches standard output.
    const ProcessResult result =
        run({"--state", state, file("card", std::string(CARD_TEXT) + "interrupt SIGKILL at 2\n"),
             "--", PROBE, "open", "map", "write", "0x30044", "1", "read", "0x30040", "write",
             "0x30044", "0", "write", "0x30058", "1"});
    EXPECT_EQ(result.exit_status, 128 + SIGKILL);
    EXPECT_EQ(result.out, "");

    // The state file outlives the kill: two accesses, the status read having made the stop show
    // (state 2), the run break still 1, and two driver calls, open and mmap.
    auto card = Card::open(state);
    ASSERT_TRUE(card) << card.error();
    EXPECT_EQ(card->counters().accesses, 2u);
    EXPECT_EQ(card->context_state(1, 0), 2);
    EXPECT_EQ(card->run_break(1), 1u);
    EXPECT_EQ(card->driver_calls().size(), 2u);

    // show --check exits 1 when the card differs from its load and lists each difference.
    const ProcessResult check = run({"show", state, "--check"});
    EXPECT_EQ(check.exit_status, 1);
    EXPECT_EQ(check.out,
              "check: 2 differences from the card as loaded:\n"
              "  tile 1 (logical 90) context 0: state 1 at load, now 2\n"
              "  tile 1 (logical 90): TDI_RUN_BREAK 0x0 at load, now 0x1\n");
    // The log holds the driver calls and both accesses; the status read's value 2 is the stopped
    // supervisor.
    const ProcessResult log = run({"show", state, "--log"});
    EXPECT_EQ(log.exit_status, 0);
    EXPECT_THAT(log.out, HasSubstr("open(\"/dev/vek0\", 0x80002, 0) = "));
    EXPECT_THAT(log.out,
                HasSubstr("write 0x030044 tile 1 (logical 90) TDI_RUN_BREAK = 0x00000001\n"));
    EXPECT_THAT(log.out, HasSubstr("read  0x030040 tile 1 (logical 90) TDI_STATUS = 0x00000002\n"));
}

// Every signal that ends a run, sent by the card right after access 3 to the process that made
// it: the command dies by it, and the card kept exactly three accesses.
TEST_F(Runner, InterruptFaultsEndTheCommandAtTheSameAccessEveryTime) {
    // Signals whose default action dumps core must leave no core file behind.
    rlimit core{};
    // Core dumps are turned off by setting the soft limit to 0 while keeping the hard limit; the
    // saved limits are put back after the loop.
    getrlimit(RLIMIT_CORE, &core);
    const rlimit no_core{0, core.rlim_max};
    setrlimit(RLIMIT_CORE, &no_core);
    // Each signal appears by the name the scenario uses; "12" shows that a number is accepted, and
    // it is expected to act as SIGUSR2.
    const std::pair<std::string, int> signals[] = {
        {"SIGINT", SIGINT},       {"SIGTERM", SIGTERM},         {"SIGHUP", SIGHUP},
        {"SIGKILL", SIGKILL},     {"SIGQUIT", SIGQUIT},         {"SIGUSR1", SIGUSR1},
        {"SIGUSR2", SIGUSR2},     {"SIGALRM", SIGALRM},         {"SIGXCPU", SIGXCPU},
        {"SIGXFSZ", SIGXFSZ},     {"SIGVTALRM", SIGVTALRM},     {"SIGPROF", SIGPROF},
        {"SIGABRT", SIGABRT},     {"SIGSEGV", SIGSEGV},         {"SIGBUS", SIGBUS},
        {"SIGSYS", SIGSYS},       {"SIGPWR", SIGPWR},           {"SIGTRAP", SIGTRAP},
        {"SIGSTKFLT", SIGSTKFLT}, {"SIGRTMIN+2", SIGRTMIN + 2}, {"12", SIGUSR2},
    };
    // A probe built with AddressSanitizer would catch SIGSEGV and SIGBUS itself and exit 1.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    // Appends to any options already set, turning off the sanitizer's SIGSEGV and SIGBUS handling
    // so that the probe dies by the signal itself.
    const std::string sanitizer_options =
        std::string(sanitizer != nullptr ? sanitizer : "") + ":handle_segv=0:handle_sigbus=0";
    for (const auto& [name, signal] : signals) {
        // The command must not inherit the signal ignored (a shell ignores SIGINT and SIGQUIT
        // for a command it starts in the background).
        struct sigaction default_action {};
        struct sigaction inherited {};
        default_action.sa_handler = SIG_DFL;
        // Sets the default action and keeps the inherited one; for SIGKILL the call fails, so
        // changeable is false and nothing is restored for it.
        const bool changeable = sigaction(signal, &default_action, &inherited) == 0;
        // A state file per signal keeps each run's kept card apart, while the card file is
        // rewritten each time with that signal's interrupt.
        const std::string state = path("state-" + name);
        const std::string card =
            file("card", std::string(CARD_TEXT) + "interrupt " + name + " at 3\n");
        // open and map are driver calls, not accesses, so the reads of 0x10, 0x14 and 0x18 are
        // accesses 1 to 3: the third read's value is never printed and the fourth read never
        // happens.
        const ProcessResult result =
            run({"--state", state, card, "--", PROBE, "open", "map", "read", "0x10", "read", "0x14",
                 "read", "0x18", "read", "0x1c"},
                {{"ASAN_OPTIONS", sanitizer_options}});
        EXPECT_EQ(result.exit_status, 128 + signal) << name;
        EXPECT_EQ(result.out, "0x10 = 0\n0x14 = 0\n") << name;
        auto kept = Card::open(state);
        ASSERT_TRUE(kept) << kept.error();
        EXPECT_EQ(kept->counters().accesses, 3u) << name;
        EXPECT_EQ(kept->accesses().size(), 3u) << name;
        // Puts the inherited action back only where the default could be set.
        if (changeable) {
            sigaction(signal, &inherited, nullptr);
        }
    }
    setrlimit(RLIMIT_CORE, &core);
}

// A signal the runner's caller ignored (SIGHUP under nohup) stays ignored for the command: the
// card's SIGHUP at access 1 then changes nothing.
TEST_F(Runner, ASignalTheCallerIgnoredStaysIgnored) {
    // The test process ignores SIGHUP, so the runner and its command start with it ignored; the
    // earlier action is restored once the run is over.
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, &before);
    const ProcessResult result =
        run({file("card", std::string(CARD_TEXT) + "interrupt SIGHUP at 1\n"), "--", PROBE, "open",
             "map", "read", "0x10", "read", "0x14"});
    sigaction(SIGHUP, &before, nullptr);
    // The SIGHUP sent after the first access is ignored, so both reads print and the command exits
    // 0.
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "0x10 = 0\n0x14 = 0\n");
}

// SIGSTOP at access 2 stops the command there until something continues it.
TEST_F(Runner, AStopFaultHoldsTheCommandUntilItIsContinued) {
    const std::string card = file("card", std::string(CARD_TEXT) + "interrupt SIGSTOP at 2\n");
    // sh -c puts PROBE in $0. The probe runs in the background while the shell polls /proc until
    // its state shows T, then prints stopped, sends SIGCONT and waits. The read of 0x10 prints
    // before the stop; SIGSTOP follows access 2, the read of 0x14, before its value is printed.
    const std::string script =
        "\"$0\" open map read 0x10 read 0x14 read 0x18 & p=$!; "
        "until grep -q '^State:.*T' /proc/$p/status; do sleep 0.01; done; "
        "echo stopped; kill -CONT $p; wait $p";
    const ProcessResult result = run({card, "--", "sh", "-c", script, PROBE});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "0x10 = 0\nstopped\n0x14 = 0\n0x18 = 0\n");
}

// The "st_dev st_ino" the probe reads from the node's descriptor.
std::string node_identity(const ProcessResult& result) {
    // A probe run with only open and identity prints just the identity line, which the caller
    // compares.
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return result.out;
}

// A rerun goes on with the card exactly as a killed run left it: same file, same node identity,
// counters and log kept, the interrupt not sent again; the reports and the check cover both
// runs, and the log names each entry's process once there are two.
TEST_F(Runner, ARerunGoesOnWithTheCardAsTheKilledRunLeftIt) {
    const std::string state = path("state");
    // The run is killed at access 2, the status read, leaving tile 1's supervisor stopped and its
    // run break set.
    const std::string card = file("card", std::string(CARD_TEXT) + "interrupt SIGKILL at 2\n");
    const ProcessResult killed =
        run({"--state", state, card, "--", PROBE, "open", "identity", "map", "write", "0x30044",
             "1", "read", "0x30040", "write", "0x30044", "0"});
    EXPECT_EQ(killed.exit_status, 128 + SIGKILL);
    // Only identity printed before the kill, so the output is the node's identity line, and it
    // must say the node is a regular file.
    const std::string identity = killed.out;
    ASSERT_THAT(identity, ::testing::EndsWith(" regular\n"));

    // The rerun clears the run break and writes 1 to 0x30058, register 6 of tile 1, giving the one
    // resume in its summary, after which the card matches its load again. Totals cover both runs:
    // 4 accesses and 6 driver calls (open and mmap, then open, mmap, munmap and close).
    const ProcessResult rerun =
        run({"run", state, "--log", "--summary", "--", PROBE, "open", "identity", "map", "write",
             "0x30044", "0", "write", "0x30058", "1", "unmap", "close"});
    EXPECT_EQ(rerun.exit_status, 0) << rerun.err;
    EXPECT_EQ(rerun.out, identity) << "the same node";
    EXPECT_THAT(rerun.err,
                StartsWith("log: 4 register accesses, 6 driver calls, from 2 processes\n"));
    // Once the log holds two processes, each of its lines starts with the process id in brackets.
    EXPECT_THAT(rerun.err,
                ::testing::MatchesRegex(
                    "(.|\n)*  \\[[0-9]+\\] write 0x030044 tile 1 \\(logical 90\\) TDI_RUN_BREAK = "
                    "0x00000001\n(.|\n)*"));
    EXPECT_THAT(rerun.err, HasSubstr("summary: 4 register accesses (1 reads, 3 writes), 6 driver "
                                     "calls\nsummary: 1 stops, 1 resumes, 0 instructions (0 "
                                     "failed), 0 violations\ncheck: the card is as loaded\n"));
    auto kept = Card::open(state);
    ASSERT_TRUE(kept) << kept.error();
    const auto accesses = kept->accesses();
    ASSERT_EQ(accesses.size(), 4u);
    // The first two accesses come from the killed process and the last two from the rerun, and the
    // first and last driver calls carry the same pids.
    EXPECT_NE(accesses[0].pid, accesses[2].pid);
    EXPECT_EQ(accesses[0].pid, accesses[1].pid);
    EXPECT_EQ(accesses[2].pid, accesses[3].pid);
    EXPECT_EQ(kept->driver_calls()[0].pid, accesses[0].pid);
    EXPECT_EQ(kept->driver_calls().back().pid, accesses[3].pid);

    // Reloaded into the same file: the same node identity, the card as loaded again.
    EXPECT_EQ(node_identity(run(
                  {"--state", state, file("card2", CARD_TEXT), "--", PROBE, "open", "identity"})),
              identity);
    // Reloading a scenario into the same state file keeps the node's identity but starts the card
    // afresh: the probe's open is the only driver call.
    EXPECT_EQ(run({"show", state}).out,
              "summary: 0 register accesses (0 reads, 0 writes), 1 driver calls\n"
              "summary: 0 stops, 0 resumes, 0 instructions (0 failed), 0 violations\n"
              "check: the card is as loaded\n");
    // Another card is another node.
    EXPECT_NE(node_identity(run({"--state", path("other"), file("card2", CARD_TEXT), "--", PROBE,
                                 "open", "identity"})),
              identity);
}

TEST_F(Runner, ARerunNeedsACard) {
    const std::string missing = path("missing");
    // run on a state file that does not exist is refused with status 2 and the system's reason.
    const ProcessResult result = run({"run", missing, "--", "true"});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.err,
              "vek-sim: cannot open card state file " + missing + ": No such file or directory\n");
}

// Two processes of one run open the node: one inode, and the second is refused the lock the
// first holds. Its refused attempt is logged under its own pid, and it touched no register.
TEST_F(Runner, TwoProcessesOfOneCardShareTheNodeAndItsLock) {
    const std::string held = path("held");
    const std::string done = path("done");
    // The first probe opens, prints its identity, takes the lock and touches held, then waits for
    // done before mapping, reading and closing. The second waits for held, opens, prints its
    // identity and fails to lock, giving the stderr line and status 1; touching done then releases
    // the first.
    const std::string script = "\"$0\" open identity lock touch " + held + " await " + done +
                               " map read 0x10 close & first=$!; "
                               "\"$0\" await " +
                               held +
                               " open identity lock; status=$?; "
                               "touch " +
                               done + "; wait $first; echo \"second $status\"";
    const std::string state = path("state");
    const ProcessResult result =
        run({"--state", state, file("card", CARD_TEXT), "--", "sh", "-c", script, PROBE});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "lock: Resource temporarily unavailable\n");
    // identity (first), locked, identity (second), the read, then the second's status.
    std::vector<std::string> lines;
    // Splits the output into lines; the output ends in a newline, so the last find lands on it and
    // start moves past the end.
    for (std::size_t start = 0; start < result.out.size();) {
        const std::size_t end = result.out.find('\n', start);
        lines.push_back(result.out.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_EQ(lines.size(), 5u) << result.out;
    EXPECT_EQ(lines[0], lines[2]) << "one inode for the card";
    EXPECT_EQ(lines[1], "locked");
    EXPECT_EQ(lines[3], "0x10 = 0");
    EXPECT_EQ(lines[4], "second 1");

    auto card = Card::open(state);
    ASSERT_TRUE(card) << card.error();
    const auto calls = card->driver_calls();
    ASSERT_EQ(calls.size(), 4u) << "open, open, mmap, close";
    // The second process's open is the Open whose pid differs from the last call's, and the last
    // call is the first process's close.
    std::int32_t second = 0;
    for (const DriverCallRecord& call : calls) {
        if (call.call == DriverCall::Open && call.pid != calls.back().pid) {
            second = call.pid;
        }
    }
    ASSERT_NE(second, 0) << "the second process's open is logged under its pid";
    // The refused process never mapped the window, so no access may carry its pid.
    for (const AccessRecord& access : card->accesses()) {
        EXPECT_NE(access.pid, second);
    }
}

// Two processes drive the trapped window of one card at once: every access is kept once.
TEST_F(Runner, TwoProcessesHammerTheWindowOfOneCard) {
    constexpr int WRITES = 20'000;
    // Each probe opens, maps and writes 1 to 20000 into its own word, with no unmap or close: 4
    // driver calls and 40000 writes.
    const std::string script =
        "\"$0\" open map hammer 20000 0x100 & \"$0\" open map hammer 20000 0x104; wait";
    const std::string state = path("state");
    const ProcessResult result = run(
        {"--state", state, file("card", CARD_TEXT), "--summary", "--", "sh", "-c", script, PROBE});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_THAT(result.err, StartsWith("summary: 40000 register accesses (0 reads, 40000 writes), "
                                       "4 driver calls\n"));
    auto card = Card::open(state);
    ASSERT_TRUE(card) << card.error();
    std::map<std::int32_t, int> writes;
    std::map<std::uint32_t, std::uint32_t> next = {{0x100, 1}, {0x104, 1}};
    int out_of_sequence = 0;
    // For each offset the values must arrive as 1, 2, 3 and on, with none lost or repeated, and
    // each pid must own exactly 20000 records.
    for (const AccessRecord& access : card->accesses()) {
        ++writes[access.pid];
        out_of_sequence += access.value == next[access.offset]++ ? 0 : 1;
    }
    EXPECT_EQ(out_of_sequence, 0);
    ASSERT_EQ(writes.size(), 2u);
    for (const auto& [pid, count] : writes) {
        EXPECT_EQ(count, WRITES) << pid;
    }
    // Each word ends at the last value written to it.
    EXPECT_EQ(card->model().peek(0x100), 20'000u);
    EXPECT_EQ(card->model().peek(0x104), 20'000u);
}

TEST_F(Runner, ShowCheckPassesForAnUntouchedCard) {
    const std::string state = path("state");
    // A command that touches nothing leaves a state file that check finds as loaded, with exit
    // status 0.
    EXPECT_EQ(run({"--state", state, file("card", CARD_TEXT), "--", "true"}).exit_status, 0);
    const ProcessResult check = run({"show", state, "--check"});
    EXPECT_EQ(check.exit_status, 0);
    EXPECT_EQ(check.out, "check: the card is as loaded\n");
}

TEST_F(Runner, TemporaryStateFileIsRemoved) {
    // The command prints VEK_SIM_STATE, the runner's temporary state file; with TMPDIR set to the
    // test directory it lies there, and it is gone once the run ends.
    const ProcessResult result =
        run({file("card", CARD_TEXT), "--", "sh", "-c", "echo \"$VEK_SIM_STATE\""},
            {{"TMPDIR", directory_.string()}});
    ASSERT_EQ(result.exit_status, 0);
    // Drops the newline echo adds.
    const std::string state = result.out.substr(0, result.out.size() - 1);
    EXPECT_THAT(state, StartsWith(directory_.string()));
    EXPECT_FALSE(std::filesystem::exists(state));
}

TEST_F(Runner, ForwardsATerminationSignalToTheCommand) {
    // SIGTERM goes to the runner after one second while the probe sleeps for ten; the command
    // dying by SIGTERM rather than the 20 s timeout shows that the runner passed it on.
    const ProcessResult result =
        run({file("card", CARD_TEXT), "--", PROBE, "open", "map", "sleep", "10000"}, {},
            ProcessRequest::DelayedSignal{SIGTERM, std::chrono::milliseconds(1000)});
    EXPECT_EQ(result.exit_status, 128 + SIGTERM);
    EXPECT_FALSE(result.timed_out);
}

TEST_F(Runner, OtherNodeAndReportFile) {
    const std::string node = path("vek1");
    const std::string report = path("report");
    // The probe's open names the chosen node path. With --report the log goes to that file, so
    // stderr stays empty, and it counts two driver calls, open and close.
    const ProcessResult result = run({"--node", node, "--log", "--report", report,
                                      file("card", CARD_TEXT), "--", PROBE, "open", node, "close"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(std::filesystem::exists(node)) << "the node is never created";
    std::ifstream in(report);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_THAT(text, StartsWith("log: 0 register accesses, 2 driver calls\n"));
    EXPECT_THAT(text, HasSubstr("open(\"" + node + "\", 0x80002, 0) = "));
}

TEST_F(Runner, LetsAnAddressSanitizedCommandStart) {
    const ProcessResult result =
        run({file("card", CARD_TEXT), "--", "sh", "-c", "echo \"$ASAN_OPTIONS\""},
            {{"ASAN_OPTIONS", "detect_leaks=0"}});
    // The runner keeps the given options and appends verify_asan_link_order=0.
    EXPECT_EQ(result.out, "detect_leaks=0:verify_asan_link_order=0\n");
}

struct UsageCase {
    std::vector<std::string> arguments;
    std::string error;
};

// Uses Runner's directory and run() with a table of argument lists the runner must refuse.
class RunnerUsage : public Runner, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(RunnerUsage, IsRefusedWithStatusTwo) {
    const ProcessResult result = run(GetParam().arguments);
    EXPECT_EQ(result.exit_status, 2);
    // Each refusal prints the error, a blank line, the three usage forms and a hint to --help, all
    // on stderr and none on stdout.
    EXPECT_EQ(result.err,
              "error: " + GetParam().error +
                  "\n\nUsage: vek-sim [OPTIONS] SCENARIO -- COMMAND [ARGS...]\n"
                  "       vek-sim run FILE [OPTIONS] -- COMMAND [ARGS...]\n"
                  "       vek-sim show FILE [--log] [--final-state] [--summary] [--check]\n"
                  "\nFor more information, try '--help'.\n");
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunnerUsage,
    ::testing::Values(
        UsageCase{{}, "missing SCENARIO"}, UsageCase{{"a.card"}, "missing COMMAND after '--'"},
        UsageCase{{"a.card", "--"}, "missing COMMAND after '--'"},
        UsageCase{{"--verbose", "a.card", "--", "true"}, "unknown option '--verbose'"},
        UsageCase{{"--node"}, "'--node' needs a value"},
        UsageCase{{"a.card", "b.card", "--", "true"},
                  "unexpected argument 'b.card' (the command goes after '--')"},
        UsageCase{{"show"}, "show needs a state FILE"},
        UsageCase{{"run"}, "run needs a state FILE"},
        UsageCase{{"run", "f"}, "missing COMMAND after '--'"},
        UsageCase{{"run", "f", "--state", "g", "--", "true"}, "unknown option '--state' for run"},
        UsageCase{{"run", "f", "g", "--", "true"},
                  "unexpected argument 'g' (the command goes after '--')"},
        UsageCase{{"show", "f", "--keep"}, "unknown option '--keep' for show"},
        UsageCase{{"a.card", "--card", "/dev/vek1", "--", "true"},
                  "'--card' needs a NODE and a SCENARIO"}));

TEST_F(Runner, ScenarioErrorsNameTheFileAndLine) {
    // The second scenario line names context 9, outside 0..6, so the load fails and the message
    // gives the file and that line.
    const std::string card = file("bad.card", "tiles 4\ntile 3 context 9 state 1\n");
    const ProcessResult result = run({card, "--", "true"});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.err, "vek-sim: " + card + ":2: context number 9 is out of range 0..6\n");
}

TEST_F(Runner, ScenarioFilesThatCannotBeReadSayWhy) {
    const std::string missing = path("nosuch.card");
    const ProcessResult absent = run({missing, "--", "true"});
    EXPECT_EQ(absent.exit_status, 2);
    EXPECT_EQ(absent.err,
              "vek-sim: cannot read scenario " + missing + ": No such file or directory\n");
    // A directory given as the scenario fails to read, and the message gives the system's reason.
    const ProcessResult directory = run({directory_.string(), "--", "true"});
    EXPECT_EQ(directory.exit_status, 2);
    EXPECT_EQ(directory.err,
              "vek-sim: cannot read scenario " + directory_.string() + ": Is a directory\n");
    // /dev/null is an empty card: the defaults, 1472 inactive tiles.
    const ProcessResult empty =
        run({"--summary", "/dev/null", "--", PROBE, "open", "map", "read", "0x30000"});
    // /dev/null loads as an empty scenario; 0x30000 is tile 0's status, and with every context
    // inactive it reads 0.
    EXPECT_EQ(empty.exit_status, 0);
    EXPECT_EQ(empty.out, "0x30000 = 0\n");
}

// A kept state file of an earlier run must not outlive a run whose card could not be loaded:
// `show` would report on it as if it were the failed run's.
TEST_F(Runner, AFailedLoadLeavesNoEarlierStateBehind) {
    const std::string state = path("state");
    ASSERT_EQ(run({"--state", state, file("good.card", CARD_TEXT), "--", "true"}).exit_status, 0);
    ASSERT_TRUE(Card::open(state));
    for (const auto& [what, arguments] : {
             std::pair{"scenario error",
                       std::vector<std::string>{"--state", state, file("bad.card", "tiles x\n"),
                                                "--", "true"}},
             std::pair{"missing scenario",
                       std::vector<std::string>{"--state", state, path("none"), "--", "true"}},
             std::pair{"node path too long",
                       std::vector<std::string>{"--state", state, "--node", std::string(300, 'n'),
                                                file("good.card", CARD_TEXT), "--", "true"}},
         }) {
        SCOPED_TRACE(what);
        // A good run first, so that each failing run has a state file to remove.
        ASSERT_EQ(run({"--state", state, file("good.card", CARD_TEXT), "--", "true"}).exit_status,
                  0);
        // Each failing run, including the one with a 300-character node path, exits 2 and must
        // remove the state file the good run left, so show finds no file at all.
        EXPECT_EQ(run(arguments).exit_status, 2);
        EXPECT_FALSE(std::filesystem::exists(state));
        const ProcessResult check = run({"show", state, "--check"});
        EXPECT_EQ(check.exit_status, 2);
        EXPECT_EQ(check.err, "vek-sim: cannot open card state file " + state +
                                 ": No such file or directory\n");
    }
    // A file that is not a card state file is not the runner's to remove.
    const std::string other = file("notes", "not a card\n");
    // The refused run leaves a file that is not a card state file where it was.
    EXPECT_EQ(run({"--state", other, path("none"), "--", "true"}).exit_status, 2);
    EXPECT_TRUE(std::filesystem::exists(other));
}

TEST_F(Runner, FinalStateNamesTilesByBothNumbersAndShowsTheProgramCounterMoved) {
    // logical 5 is tile 130, whose block starts at 0x32080: the probe sets the run break at
    // 0x32084, reads status, clears the break and writes register 6 at 0x32098, giving one stop
    // and one resume.
    const std::string state = path("state");
    // Tile 130 (logical 5): stopped, read, and let go again.
    const ProcessResult result = run({"--state", state, "--final-state",
                                      file("card",
                                           "default supervisor state running\n"
                                           "tile logical 5 receive-error Address\n"
                                           "tile logical 5 context 0 pc 0x1a2f0\n"),
                                      "--", PROBE, "open", "map", "write", "0x32084", "1", "read",
                                      "0x32080", "write", "0x32084", "0", "write", "0x32098", "1"});
    EXPECT_EQ(result.exit_status, 0);
    // status 0x18000001 is receive-error 3 in bits 27 and up (3 << 27 = 0x18000000) plus context 0
    // in state 1; the program counter moved one step of 4, from 0x1a2f0 to 0x1a2f4, because the
    // context was let go once.
    EXPECT_EQ(result.err,
              "final state of 1472 live tiles (tiles left out are as the scenario's defaults):\n"
              "tile 130 (logical 5): status 0x18000001 run-break 0x0 data 0x0 dcount 0x0 "
              "exchangeCtl 0x0 receive-error 3\n"
              "  context 0: state 1 special 0x0 0x1a2f4 (0x1a2f0 at load)\n");
    const ProcessResult check = run({"show", state, "--check"});
    // The moved program counter and the resumed context leave nothing for check to report.
    EXPECT_EQ(check.exit_status, 0);
    EXPECT_EQ(check.out, "check: the card is as loaded\n");
}

TEST_F(Runner, Help) {
    const ProcessResult result = run({"--help"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_THAT(result.out, StartsWith("Run a command with a simulated VEK card"));
}

TEST_F(Runner, Version) {
    const ProcessResult result = run({"--version"});
    EXPECT_EQ(result.exit_status, 0);
    // The version line is built from vek_version::VERSION, with nothing on stderr.
    EXPECT_EQ(result.out, "vek-sim " + std::string(vek_version::VERSION) + "\n");
    EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace vek_sim
