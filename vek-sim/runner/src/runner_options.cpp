/*
 * Turns the runner's argument list into one of four requests: a run on a fresh scenario or on a
 * kept state file, a show of a kept state file, help, or version. parse_runner_arguments hands a
 * leading "show" to parse_show; otherwise it walks the options up to "--" and takes everything
 * after it as the command. Both paths share report_option for the three report flags. Parsing
 * stops at the first error, which comes back as a one-line text.
 */
#include "runner_options.hpp"

#include <fmt/format.h>

#include <cstddef>

namespace vek_sim {

// This is also the first placeholder of HELP_FORMAT, so the help text repeats exactly these usage
// lines.
const char* const RUNNER_USAGE =
    "Usage: vek-sim [OPTIONS] SCENARIO -- COMMAND [ARGS...]\n"
    "       vek-sim run FILE [OPTIONS] -- COMMAND [ARGS...]\n"
    "       vek-sim show FILE [--log] [--final-state] [--summary] [--check]\n";

namespace {

// The usage lines and the default node are filled in.
constexpr char HELP_FORMAT[] =
    "Run a command with a simulated VEK card behind its device node\n"
    "\n"
    "{}"
    "\n"
    "The card is loaded from the SCENARIO file and served, for COMMAND and its children, at the\n"
    "device node (which need not exist). The exit status is the command's, 128 + the signal if a\n"
    "signal ended it. SIGINT, SIGTERM and SIGHUP sent to vek-sim are passed on to the command;\n"
    "one that vek-sim was started with ignored (nohup) stays ignored for the command.\n"
    "\n"
    "run runs COMMAND on the card kept in FILE (by --state) as it was left, without reloading\n"
    "it: its counters and log go on, and the reports cover every run since the card was loaded.\n"
    "\n"
    "Options:\n"
    "      --node <PATH>    Device node to simulate [default: {}; with run: the card's own]\n"
    "      --state <FILE>   Keep the card's state file at FILE (else a temporary one is removed);\n"
    "                       an existing FILE is reloaded in place (same inode)\n"
    "      --log            After the command, print every register access and driver call\n"
    "      --final-state    After the command, print the card's tiles that are not at default\n"
    "      --summary        After the command, print the counts and the check of the card\n"
    "      --report <FILE>  Print those to FILE instead of standard error\n"
    "  -h, --help           Print help\n"
    "      --version        Print version\n"
    "\n"
    "show prints the same from a kept state file; with --check it also prints the check and\n"
    "exits with status 1 when the card differs from its loaded state in a way that a reading\n"
    "program must not cause.\n";

// Sets the flag named by the argument and returns true. For any other argument it returns false
// and the caller handles the argument itself. A repeated flag is simply set again.
bool report_option(const std::string& argument, ReportChoice& report) {
    if (argument == "--log") {
        report.log = true;
    } else if (argument == "--final-state") {
        report.final_state = true;
    } else if (argument == "--summary") {
        report.summary = true;
    } else {
        return false;
    }
    return true;
}

// arguments[0] is "show" itself, so scanning starts at 1. Unlike run, show has no "--": it starts
// with '-' and is rejected as an unknown option. Only one positional is taken, and a second is an
// error.
std::expected<RunnerRequest, std::string> parse_show(const std::vector<std::string>& arguments) {
    ShowRequest show;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (report_option(argument, show.report)) {
            continue;
        }
        if (argument == "--check") {
            show.check = true;
        } else if (argument.starts_with("-")) {
            return std::unexpected(fmt::format("unknown option '{}' for show", argument));
        } else if (show.state_file.empty()) {
            show.state_file = argument;
        } else {
            return std::unexpected(fmt::format("unexpected argument '{}'", argument));
        }
    }
    // This is also reached when the only positional was an empty string, because assigning it
    // leaves state_file empty.
    if (show.state_file.empty()) {
        return std::unexpected("show needs a state FILE");
    }
    return show;
}

}  // namespace

// The usage lines and DEFAULT_NODE fill HELP_FORMAT's two placeholders in order.
std::string runner_help() {
    return fmt::format(HELP_FORMAT, RUNNER_USAGE, DEFAULT_NODE);
}

// "show" and "run" are only recognised as the very first argument. In any later position the word
// is an ordinary positional, so for example "--log run -- cmd" takes "run" as the scenario.
std::expected<RunnerRequest, std::string> parse_runner_arguments(
    const std::vector<std::string>& arguments) {
    if (!arguments.empty() && arguments[0] == "show") {
        return parse_show(arguments);
    }
    RunRequest run;
    run.reuse_card = !arguments.empty() && arguments[0] == "run";
    // The positional argument: the scenario, or with run the state file.
    std::string& positional = run.reuse_card ? run.state_file : run.scenario;
    // This skips the word "run". After the loop, i is the index of "--", or arguments.size() when
    // there is none.
    std::size_t i = run.reuse_card ? 1 : 0;
    for (; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") {
            break;
        }
        // Help or version found before "--" returns at once, ignoring anything later. An error met
        // earlier in the list has already been returned.
        if (argument == "-h" || argument == "--help") {
            return HelpRequest{};
        }
        if (argument == "--version") {
            return VersionRequest{};
        }
        if (report_option(argument, run.report)) {
            continue;
        }
        // With run, "--state" is not a value option: the state file is already the positional, so
        // "--state" falls through to the unknown-option error.
        std::string* value = argument == "--node"                       ? &run.node
                             : argument == "--state" && !run.reuse_card ? &run.state_file
                             : argument == "--report"                   ? &run.report_file
                                                                        : nullptr;
        if (value != nullptr) {
            // A value may begin with '-' ("--node -x" takes "-x"), but "--" is refused so that the
            // separator is never swallowed. For example, "--node -- cmd" is an error.
            if (i + 1 >= arguments.size() || arguments[i + 1] == "--") {
                return std::unexpected(fmt::format("'{}' needs a value", argument));
            }
            *value = arguments[++i];
            // An empty value is refused because an empty field in RunRequest means the default:
            // the default node, a temporary state file, or standard error.
            if (value->empty()) {
                return std::unexpected(fmt::format("'{}' needs a non-empty value", argument));
            }
        } else if (argument.starts_with("-")) {
            return std::unexpected(
                fmt::format("unknown option '{}'{}", argument, run.reuse_card ? " for run" : ""));
        } else if (positional.empty()) {
            // positional refers to scenario, or to state_file when run is used, so this fills
            // whichever one applies.
            positional = argument;
        } else {
            return std::unexpected(
                fmt::format("unexpected argument '{}' (the command goes after '--')", argument));
        }
    }
    if (positional.empty()) {
        return std::unexpected(run.reuse_card ? "run needs a state FILE" : "missing SCENARIO");
    }
    // This covers both a missing "--" (i equals size) and a "--" as the last word. For ["a.vek",
    // "--"], i is 1, size is 2, and the error is returned.
    if (i + 1 >= arguments.size()) {
        return std::unexpected("missing COMMAND after '--'");
    }
    // Everything after the first "--" is copied verbatim, so further "--" or option-like words
    // belong to the command.
    run.command.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i + 1), arguments.end());
    return run;
}

}  // namespace vek_sim
