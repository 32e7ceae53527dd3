#pragma once

// Runs a built command under the vek-sim runner on a card made from scenario text, and keeps the
// card's state file so that a test can see what the run did to the card. For the end-to-end tests
// of every command that reads a card.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "vek_sim/card.hpp"
#include "vek_sim/process.hpp"

namespace vek_sim::testing {

// A card whose supervisors and workers all run, with nothing else of note: the card both
// commands' tests start from.
inline const std::string IDLE_CARD = "default supervisor state 1\ndefault worker state 1\n";

struct CommandRun {
    std::string out;
    std::string err;
    int status = -1;  // the exit status, or 128 + the signal
    std::optional<vek_sim::Card> card;
};

struct RunOptions {
    std::optional<vek_sim::ProcessRequest::DelayedSignal> send_signal = {};
    // Runs the command through `bash -c` with this text before and after it, for pipelines.
    std::string shell_prefix = {};
    std::string shell_suffix = {};
    // Set in the command's environment.
    std::vector<std::pair<std::string, std::string>> environment = {};
};

// A fresh directory in `parent`, removed with everything in it at the end of the scope.
class TemporaryDirectory {
  public:
    explicit TemporaryDirectory(
        const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
        std::string pattern = (parent / "vek-command-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
        }
        path_ = pattern;
    }
    ~TemporaryDirectory() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
        if (error) {
            ADD_FAILURE() << "cannot remove " << path_ << ": " << error.message();
        }
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    [[nodiscard]] std::string file(const std::string& name) const {
        return (path_ / name).string();
    }

  private:
    std::filesystem::path path_;
};

// `runner` is the built vek-sim, `command` the built program to run under it.
inline CommandRun run_under_card(const std::string& runner, const std::string& command,
                                 const std::string& scenario,
                                 const std::vector<std::string>& arguments,
                                 const RunOptions& options = {}) {
    const TemporaryDirectory directory;
    const std::string scenario_file = directory.file("card.card");
    const std::string state_file = directory.file("card.state");
    std::ofstream file(scenario_file);
    file << scenario;
    file.close();
    if (!file) {
        ADD_FAILURE() << "cannot write " << scenario_file;
        return {};
    }

    std::vector<std::string> argv = {runner, "--state", state_file, scenario_file, "--"};
    if (options.shell_prefix.empty() && options.shell_suffix.empty()) {
        argv.push_back(command);
        argv.insert(argv.end(), arguments.begin(), arguments.end());
    } else {
        std::string line = options.shell_prefix + "'" + command + "'";
        for (const auto& argument : arguments) {
            line += " '" + argument + "'";
        }
        argv.insert(argv.end(), {"/bin/bash", "-c", line + options.shell_suffix});
    }
    vek_sim::ProcessRequest request{argv};
    request.environment = options.environment;
    request.timeout = std::chrono::minutes(5);
    request.send_signal = options.send_signal;
    auto result = vek_sim::run_process(request);
    if (!result) {
        ADD_FAILURE() << result.error();
        return {};
    }
    CommandRun run{result->out, result->err, -1, std::nullopt};
    EXPECT_FALSE(result->timed_out);
    if (result->exit_status) {
        run.status = *result->exit_status;
    } else if (result->signal) {
        run.status = 128 + *result->signal;
    }
    auto card = vek_sim::Card::open(state_file);
    if (card) {
        run.card.emplace(std::move(*card));
    }
    return run;
}

// The card is as it was loaded: every context in its state, every run-break register and M
// register as before, and no instruction run in a running context.
inline void expect_as_loaded(const vek_sim::Card& card) {
    for (const auto& difference : card.check()) {
        ADD_FAILURE() << difference.message();
    }
    EXPECT_EQ(card.violations(), 0U);
}

// The card after the run is as it was loaded.
inline void expect_card_unchanged(const CommandRun& run) {
    ASSERT_TRUE(run.card.has_value()) << "no card state after the run";
    expect_as_loaded(*run.card);
}

// The text of an example card of the source tree (vek-sim/examples).
inline std::string example_card(const std::string& name) {
    std::ifstream file(std::string(VEK_SIM_EXAMPLES) + "/" + name);
    std::ostringstream text;
    text << file.rdbuf();
    EXPECT_FALSE(text.str().empty()) << "no example card " << name;
    return text.str();
}

// Every line of a text that ends with a newline.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        all.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return all;
}

}  // namespace vek_sim::testing
