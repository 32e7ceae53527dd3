#pragma once

// A built command started directly on a card's state file, with the simulated card's stand-in
// preloaded as the vek-sim runner preloads it, for what a run under the runner cannot show: the
// signal that ended the command, a command stopped by a stop request, and a second run on the
// card as a first one left it. For the end-to-end tests of every command that reads a card.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vek_sim/card.hpp"
#include "vek_sim/command_run.hpp"
#include "vek_sim/preload_environment.hpp"
#include "vek_sim/scenario.hpp"
#include "vek_sim/spawn.hpp"

extern char** environ;

namespace vek_sim::testing {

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

// How the command's process starts, besides its arguments.
struct StartOptions {
    bool own_process_group = false;  // so that a stop request stops it
    int output_fd = -1;              // standard output; -1: a file, read by out()
};

// The built programs a test starts: the command and the stand-in's preload library.
struct Programs {
    std::string command;
    std::string preload;
};

// A kept card and the node it is served at, for a command that reads several cards.
struct CardAt {
    const KeptCard* card;
    std::string node;
};

// A command started on kept cards; its standard error (and output) go to files.
class CommandProcess {
  public:
    CommandProcess(const Programs& programs, const KeptCard& card,
                   const std::vector<std::string>& arguments, StartOptions options = {})
        : CommandProcess(programs, std::vector<CardAt>{{&card, "/dev/vek0"}}, arguments, options) {}

    // Every card served at its node (which must not hold ':'); the files go beside the first.
    CommandProcess(const Programs& programs, const std::vector<CardAt>& cards,
                   const std::vector<std::string>& arguments, StartOptions options = {})
        : out_file_(cards.front().card->file("out." + std::to_string(++count()))),
          err_file_(cards.front().card->file("err." + std::to_string(count()))) {
        setup_.own_process_group = options.own_process_group;
        setup_.out =
            options.output_fd >= 0
                ? options.output_fd
                : ::open(out_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        setup_.err = ::open(err_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

        std::vector<std::string> environment = environment_for(programs, cards);
        std::vector<char*> envp;
        for (auto& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        std::vector<std::string> argv_text = {programs.command};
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
            ADD_FAILURE() << "cannot start " << programs.command << ": error " << pid.error().error;
            return;
        }
        pid_ = *pid;
    }
    ~CommandProcess() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            vek_sim::wait_for_exit(pid_);
        }
    }
    CommandProcess(const CommandProcess&) = delete;
    CommandProcess& operator=(const CommandProcess&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }

    // The next wait status (an end, or with WUNTRACED a stop); the process is killed and the test
    // fails when none comes within `limit`.
    int wait(int options = 0, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        pid_t waited = 0;
        while ((waited = ::waitpid(pid_, &status, WNOHANG | options)) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ADD_FAILURE() << "the command did not end or stop in time";
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                ended_ = true;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (waited < 0) {
            ADD_FAILURE() << "waitpid: " << std::strerror(errno);
            return -1;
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
        // A shell starts a background job with SIGINT and SIGQUIT ignored, nohup with SIGHUP
        // ignored, and a command keeps what it finds ignored: the command starts from the default
        // actions that the tests expect, whatever the test inherited.
        struct sigaction default_action {};
        default_action.sa_handler = SIG_DFL;
        for (const int signal : {SIGHUP, SIGINT, SIGQUIT}) {
            ::sigaction(signal, &default_action, nullptr);
        }
        ::dup2(setup.out, STDOUT_FILENO);
        ::dup2(setup.err, STDERR_FILENO);
    }

    static std::vector<std::string> environment_for(const Programs& programs,
                                                    const std::vector<CardAt>& cards) {
        std::vector<std::string> environment;
        std::string preload = programs.preload;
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
        std::string states;
        std::string nodes;
        for (const CardAt& served : cards) {
            states += (states.empty() ? "" : ":") + served.card->state_file();
            nodes += (nodes.empty() ? "" : ":") + served.node;
        }
        environment.push_back(std::string(vek_sim::STATE_FILE_VARIABLE) + "=" + states);
        environment.push_back(std::string(vek_sim::NODE_VARIABLE) + "=" + nodes);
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

inline Ending run_to_end(const Programs& programs, const KeptCard& card,
                         const std::vector<std::string>& arguments) {
    CommandProcess command(programs, card, arguments);
    const int status = command.wait();
    return {command.out(), command.err(), status};
}

inline Ending run_to_end(const Programs& programs, const std::vector<CardAt>& cards,
                         const std::vector<std::string>& arguments) {
    CommandProcess command(programs, cards, arguments);
    const int status = command.wait();
    return {command.out(), command.err(), status};
}

inline bool exited_with(int status, int code) {
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}
inline bool killed_by(int status, int signal) {
    return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

}  // namespace vek_sim::testing
