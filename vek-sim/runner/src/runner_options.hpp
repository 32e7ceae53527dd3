#pragma once

#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "vek_sim/registers.hpp"

namespace vek_sim {

// What to print about the card after the command (or from a kept state file).
struct ReportChoice {
    bool log = false;
    bool final_state = false;
    bool summary = false;
};

// vek-sim [OPTIONS] SCENARIO -- COMMAND [ARGS...]: loads SCENARIO into a fresh card (or into
// --state FILE, truncated in place) and runs COMMAND on it.
// vek-sim run FILE [OPTIONS] -- COMMAND [ARGS...]: runs COMMAND on the card kept in FILE as an
// earlier run left it: nothing is reloaded, counters and log go on.
struct RunRequest {
    std::string scenario;  // empty when the card is reused
    std::vector<std::string> command;
    std::string node;         // empty: the default node, or the reused card's own
    std::string state_file;   // empty: a temporary file, removed at the end
    std::string report_file;  // empty: standard error
    ReportChoice report;
    bool reuse_card = false;  // state_file holds the card to run on, as it is
};

// vek-sim show FILE [--log] [--final-state] [--summary] [--check]
struct ShowRequest {
    std::string state_file;
    ReportChoice report;
    bool check = false;
};

struct HelpRequest {};
// vek-sim --version.
struct VersionRequest {};

using RunnerRequest = std::variant<RunRequest, ShowRequest, HelpRequest, VersionRequest>;

// Reads the runner's arguments (without the program name); errors are one-line texts.
std::expected<RunnerRequest, std::string> parse_runner_arguments(
    const std::vector<std::string>& arguments);

extern const char* const RUNNER_USAGE;
std::string runner_help();

}  // namespace vek_sim
