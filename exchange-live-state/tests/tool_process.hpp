#pragma once

// The built exchange_live_state started directly on a card's state file, with the simulated
// card's stand-in preloaded as the vek-sim runner preloads it, for what a run under the runner
// cannot show: the signal that ended the tool, a tool stopped by a stop request, and a second
// run on the card as a first one left it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tool_run.hpp"
#include "vek_sim/card.hpp"
#include "vek_sim/preload_environment.hpp"
#include "vek_sim/scenario.hpp"
#include "vek_sim/spawn.hpp"

extern char** environ;

namespace exchange_live_state::end_to_end {

// A card loaded from scenario text into a state file that outlives the runs made on it.
class KeptCard {
  public:
    explicit KeptCard(const std::string& scenario) : state_file_(directory_.file("card.state")) {
        auto parsed = vek_sim::parse_scenario(scenario);
        if (!parsed) {
            ADD_FAILURE() << parsed.error().message();
            return;
        }
        auto card = vek_sim::Card::create(*parsed, state_file_);
        if (!card) {
            ADD_FAILURE() << card.error();
        }
    }

    [[nodiscard]] const std::string& state_file() const { return state_file_; }
    [[nodiscard]] std::string file(const std::string& name) const { return directory_.file(name); }
    // The card as it stands now.
    [[nodiscard]] vek_sim::Card open() const {
        auto card = vek_sim::Card::open(state_file_);
        if (!card) {
            ADD_FAILURE() << card.error();
            std::abort();
        }
        return std::move(*card);
    }

  private:
    TemporaryDirectory directory_;
    std::string state_file_;
};

// How the tool's process starts, besides its arguments.
struct StartOptions {
    bool own_process_group = false;  // so that a stop request stops it
    int output_fd = -1;              // standard output; -1: a file, read by out()
};

// A tool started on a kept card; its standard error (and output) go to files.
class ToolProcess {
  public:
    ToolProcess(const KeptCard& card, const std::vector<std::string>& arguments,
                StartOptions options = {})
        : out_file_(card.file("out." + std::to_string(++count()))),
          err_file_(card.file("err." + std::to_string(count()))) {
        setup_.own_process_group = options.own_process_group;
        setup_.out =
            options.output_fd >= 0
                ? options.output_fd
                : ::open(out_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        setup_.err = ::open(err_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

        std::vector<std::string> environment = environment_for(card);
        std::vector<char*> envp;
        for (auto& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        std::vector<std::string> argv_text = {EXCHANGE_LIVE_STATE};
        argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& argument : argv_text) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);

        auto pid = vek_sim::spawn_program(argv.data(), envp.data(),
                                          vek_sim::ChildSetup{prepare_child, &setup_});
        if (options.output_fd < 0) {
            ::close(setup_.out);
        }
        ::close(setup_.err);
        if (!pid) {
            ADD_FAILURE() << "cannot start the tool: error " << pid.error().error;
            return;
        }
        pid_ = *pid;
    }
    ~ToolProcess() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            vek_sim::wait_for_exit(pid_);
        }
    }
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }

    // The next wait status (an end, or with WUNTRACED a stop); the process is killed and the test
    // fails when none comes within `limit`.
    int wait(int options = 0, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG | options) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ADD_FAILURE() << "the tool did not end or stop in time";
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                ended_ = true;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ended_ = WIFEXITED(status) || WIFSIGNALED(status);
        return status;
    }

    [[nodiscard]] std::string out() const { return contents(out_file_); }
    [[nodiscard]] std::string err() const { return contents(err_file_); }

  private:
    struct ChildSetup {
        bool own_process_group = false;
        int out = -1;
        int err = -1;
    };

    // Between fork and exec: async-signal-safe calls only.
    static void prepare_child(const void* context) {
        const auto& setup = *static_cast<const ChildSetup*>(context);
        if (setup.own_process_group) {
            ::setpgid(0, 0);
        }
        ::dup2(setup.out, STDOUT_FILENO);
        ::dup2(setup.err, STDERR_FILENO);
    }

    static std::vector<std::string> environment_for(const KeptCard& card) {
        std::vector<std::string> environment;
        std::string preload = VEK_SIM_PRELOAD;
        std::string asan = "verify_asan_link_order=0";
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view text(*entry);
            // As the runner does: after a sanitizer's runtime that the caller preloads.
            if (text.starts_with("LD_PRELOAD=")) {
                preload = std::string(text.substr(11)) + ":" + preload;
            } else if (text.starts_with("ASAN_OPTIONS=")) {
                asan = std::string(text.substr(13)) + ":" + asan;
            } else if (!text.starts_with(std::string(vek_sim::STATE_FILE_VARIABLE) + "=") &&
                       !text.starts_with(std::string(vek_sim::NODE_VARIABLE) + "=")) {
                environment.emplace_back(text);
            }
        }
        environment.push_back("LD_PRELOAD=" + preload);
        environment.push_back("ASAN_OPTIONS=" + asan);
        environment.push_back(std::string(vek_sim::STATE_FILE_VARIABLE) + "=" + card.state_file());
        environment.push_back(std::string(vek_sim::NODE_VARIABLE) + "=/dev/vek0");
        return environment;
    }

    static std::string contents(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static int& count() {
        static int started = 0;
        return started;
    }

    std::string out_file_;
    std::string err_file_;
    ChildSetup setup_;
    pid_t pid_ = -1;
    bool ended_ = false;
};

// A run from start to end.
struct Ending {
    std::string out;
    std::string err;
    int wait_status;
};

inline Ending run_to_end(const KeptCard& card, const std::vector<std::string>& arguments) {
    ToolProcess tool(card, arguments);
    const int status = tool.wait();
    return {tool.out(), tool.err(), status};
}

inline bool exited_with(int status, int code) {
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}
inline bool killed_by(int status, int signal) {
    return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

// The card is as it was loaded: contexts, run breaks and M registers, no instruction in a
// running context.
inline void expect_as_loaded(const vek_sim::Card& card) {
    for (const auto& difference : card.check()) {
        ADD_FAILURE() << difference.message();
    }
    EXPECT_EQ(card.violations(), 0U);
}

}  // namespace exchange_live_state::end_to_end
