/*
 * Runs one generated fault run. It writes the scenario into a fresh directory and creates the
 * state file, then starts the tool under the vek-sim runner in one of three ways: once, twice in
 * sequence with the second run on the card as left, or twice at once from one shell script.
 * Afterwards it opens the resulting card, gives sequential runs their pids from the card's open
 * calls, notes whether a bracket record remains, and removes it. Harness failures go into the
 * result's problem list rather than stopping the run. Runner's run() moves its result out, so it
 * is called once per Runner.
 */
#include "fault_runner.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tool_run.hpp"
#include "vek_session/record_file.hpp"
#include "vek_sim/process.hpp"

namespace exchange_live_state::fault_runs {

namespace {

constexpr auto RUN_TIMEOUT = std::chrono::minutes(5);

// Where the tool keeps the bracket record of the card whose state file this is.
std::string bracket_record_path(const std::string& state_file) {
    struct stat node {};
    // Without a state file the path is empty, so the later exists check on it is false.
    if (::stat(state_file.c_str(), &node) != 0) {
        return {};
    }
    // The record name comes from the stat result, which is why the state file must exist before
    // this call.
    return vek_session::default_record_directory() + "/" + vek_session::record_file_name(node);
}

// Memory-backed when the system has it: a card's state file holds some 24 MB of tiles, which a
// disk-backed file would also write out and discard on every run.
std::filesystem::path run_directory_parent() {
    const std::filesystem::path shared_memory = "/dev/shm";
    std::error_code error;
    if (std::filesystem::is_directory(shared_memory, error) &&
        ::access(shared_memory.c_str(), W_OK | X_OK) == 0) {
        return shared_memory;
    }
    return std::filesystem::temp_directory_path();
}

std::string read_file(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string quoted(const std::string& word) {
    std::string text = "'";
    for (const char c : word) {
        // Each single quote becomes '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s'
        // for /bin/sh.
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return text + "'";
}

class Runner {
  public:
    explicit Runner(const GeneratedRun& generated) : generated_(generated) {}

    FaultRun run() {
        const std::string scenario_file = directory_.file("card.card");
        std::ofstream(scenario_file) << generated_.scenario;
        // The state file exists before the card is loaded into it (in place, keeping its inode),
        // so that a record an earlier, removed file of the same inode left can go first.
        ::close(::open(state_file_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        record_path_ = bracket_record_path(state_file_);
        std::error_code ignored;
        // Clearing the record before any run means a record found afterwards can only come from
        // this run.
        std::filesystem::remove(record_path_, ignored);

        // "--" ends the runner's own arguments; run_one and run_both append the command it runs
        // after it.
        const std::vector<std::string> load = {VEK_SIM_RUNNER, "--state", state_file_,
                                               scenario_file, "--"};
        switch (generated_.kind) {
            case RunKind::Single:
                run_one(load, generated_.first);
                break;
            case RunKind::KilledThenRerun:
                run_one(load, generated_.first);
                // "run" reuses the state file without loading the scenario again, so the rerun
                // sees the card as the killed run left it.
                run_one({VEK_SIM_RUNNER, "run", state_file_, "--"}, *generated_.second);
                break;
            case RunKind::Concurrent:
                run_both(load);
                break;
        }
        if (auto card = vek_sim::Card::open(state_file_)) {
            run_.card.emplace(std::move(*card));
        } else {
            run_.problems.push_back("no card state after the run: " + card.error());
        }
        // Concurrent runs take their pids from the shell instead, since the order of their opens
        // says nothing about which run is which.
        if (generated_.kind != RunKind::Concurrent && run_.card) {
            name_processes_by_their_opens();
        }
        run_.bracket_record_left = std::filesystem::exists(record_path_, ignored);
        std::filesystem::remove(record_path_, ignored);
        return std::move(run_);
    }

  private:
    std::optional<vek_sim::ProcessResult> start(std::vector<std::string> argv) {
        vek_sim::ProcessRequest request{std::move(argv)};
        // A run that times out still returns output, so it is kept and the timeout is noted as a
        // problem.
        request.timeout = RUN_TIMEOUT;
        auto result = vek_sim::run_process(request);
        if (!result) {
            run_.problems.push_back(result.error());
            return std::nullopt;
        }
        if (result->timed_out) {
            run_.problems.push_back("the runner was killed after its timeout");
        }
        return std::move(*result);
    }

    void run_one(std::vector<std::string> argv, const ToolInvocation& invocation) {
        argv.push_back(EXCHANGE_LIVE_STATE);
        argv.insert(argv.end(), invocation.arguments.begin(), invocation.arguments.end());
        ProcessOutcome outcome;
        // A failed start still pushes a default outcome (status -1, pid 0), so processes[i] stays
        // the i-th run.
        if (auto result = start(std::move(argv))) {
            outcome.out = std::move(result->out);
            outcome.err = std::move(result->err);
            // This is the shell's convention for signals: a run ended by SIGKILL (9) gets status
            // 137, which the judge compares with 128 + SIGKILL.
            outcome.status = result->exit_status ? *result->exit_status
                             : result->signal    ? 128 + *result->signal
                                                 : -1;
        }
        run_.processes.push_back(std::move(outcome));
    }

    // Both runs under one runner, each with its own output files; the shell notes their pids and
    // exit statuses.
    void run_both(std::vector<std::string> argv) {
        std::string script;
        const ToolInvocation* invocations[] = {&generated_.first, &*generated_.second};
        for (int i = 0; i < 2; ++i) {
            if (i == 1 && generated_.second_start_delay_ms > 0) {
                // A delay of 1250 ms becomes "sleep 1.250".
                script += fmt::format("sleep {}.{:03}\n", generated_.second_start_delay_ms / 1000,
                                      generated_.second_start_delay_ms % 1000);
            }
            script += quoted(EXCHANGE_LIVE_STATE);
            for (const auto& argument : invocations[i]->arguments) {
                // Appended apart: GCC 12 warns falsely (-Wrestrict) on " " + a temporary at -O3.
                script += ' ';
                script += quoted(argument);
            }
            // Each run is started in the background, and its pid is saved as p0 or p1 for the wait
            // lines.
            script += fmt::format(" >{} 2>{} & p{}=$!\n",
                                  quoted(directory_.file(fmt::format("out.{}", i))),
                                  quoted(directory_.file(fmt::format("err.{}", i))), i);
        }
        script += fmt::format("echo $p0 $p1 >{}\n", quoted(directory_.file("pids")));
        script += "wait $p0; s0=$?\nwait $p1; s1=$?\n";
        script += fmt::format("echo $s0 $s1 >{}\n", quoted(directory_.file("statuses")));
        argv.insert(argv.end(), {"/bin/sh", "-c", script});
        // The tools' output goes to files, so any output from the shell itself, or a nonzero exit,
        // means the script went wrong.
        if (auto result = start(std::move(argv));
            result && (result->exit_status != 0 || !result->out.empty() || !result->err.empty())) {
            run_.problems.push_back("the shell that ran both failed: " + result->err);
        }
        std::istringstream pids(read_file(directory_.file("pids")));
        std::istringstream statuses(read_file(directory_.file("statuses")));
        for (int i = 0; i < 2; ++i) {
            ProcessOutcome outcome;
            outcome.out = read_file(directory_.file(fmt::format("out.{}", i)));
            outcome.err = read_file(directory_.file(fmt::format("err.{}", i)));
            pids >> outcome.pid;
            statuses >> outcome.status;
            run_.processes.push_back(std::move(outcome));
        }
        // This is checked after both extractions, so a missing value for either run is reported
        // once.
        if (!pids || !statuses) {
            run_.problems.push_back("the shell that ran both left no pids or statuses");
        }
    }

    // Runs one after the other: the n-th that opened the node is the n-th run.
    void name_processes_by_their_opens() {
        std::size_t next = 0;
        for (const auto& call : run_.card->driver_calls()) {
            // Only Open calls count, in log order; opens beyond the number of runs are ignored.
            if (call.call == vek_sim::DriverCall::Open && next < run_.processes.size()) {
                run_.processes[next++].pid = call.pid;
            }
        }
    }

    const GeneratedRun& generated_;
    // directory_ is declared before state_file_, so it is constructed first; state_file_'s
    // initializer relies on that order.
    const end_to_end::TemporaryDirectory directory_{run_directory_parent()};
    const std::string state_file_ = directory_.file("card.state");
    std::string record_path_;
    FaultRun run_;
};

}  // namespace

FaultRun run_generated(const GeneratedRun& generated) {
    // A fresh Runner, and so a fresh temporary directory, is made for each generated run.
    return Runner(generated).run();
}

}  // namespace exchange_live_state::fault_runs
