/*
 * Judges one finished start of the tool. judge_process builds a Judge that sorts the exit status
 * into an ending, checks the form of standard output, compares the printed lines with the report
 * the card implies, then runs the check for that ending. The Judge keeps references to the
 * caller's request, expectation, output and rules, so it lives only for that call. Every problem
 * is added to one ProcessJudgement, whose empty list means the run was right. report_text and
 * ending_name give the expected report as printed and a label for an ending.
 */
#include "process_judgement.hpp"

#include <fmt/format.h>

#include <regex>

#include "run_checks.hpp"
#include "tool_run.hpp"

namespace exchange_live_state::fault_runs {

namespace {

using Ending = ProcessJudgement::Ending;

// The driver's messages that a card can cause. Direct register reads cannot fail on a card,
// so a supervisor failure is always under the note of an instruction-based read.
const std::regex SUPERVISOR_NOTE("read tile (\\d+) (PC|INCOMING_MUXPAIR|INCOMING_FORMAT)");
// The status is captured in hex and judge_cause parses it in base 16: "status 0x2a" becomes 42,
// which must equal the tile's failing status.
const std::regex FAILED_INSTRUCTION(
    "invalid device data: TDI instruction failed with status 0x([0-9a-f]+)");
constexpr std::string_view STOP_TIMEOUT = "device timeout: stopping tile context";
constexpr std::string_view INSTRUCTION_TIMEOUT = "device timeout: TDI instruction";

// A run that found the card held by another and gave up waiting for it.
constexpr std::string_view REFUSAL =
    "Error: VEK device /dev/vek0 is in use by another run\n"
    "\n"
    "Caused by:\n"
    "    still locked after waiting 2 s\n";

class Judge {
  public:
    Judge(const ToolRequest& request, const RunExpectation& expected, const std::string& out,
          const std::string& err, int status, const ProcessRules& rules)
        : request_(request),
          expected_(expected),
          out_(out),
          err_(err),
          status_(status),
          rules_(rules),
          printed_(end_to_end::lines(out)) {}

    // classify must run first because the switch below reads the ending it sets; an unrecognised
    // status already added its problem there, so Other needs no further check.
    ProcessJudgement judge() {
        classify();
        for (auto& problem : output_problems(out_, request_.workers)) {
            add(std::move(problem));
        }
        compare_lines();
        switch (judgement_.ending) {
            case Ending::Success:
                judge_success();
                break;
            case Ending::Failure:
                judge_failure();
                break;
            case Ending::Interrupted:
                judge_interrupt();
                break;
            case Ending::Refused:
                if (!out_.empty()) {
                    add("refused after printing: " + out_);
                }
                break;
            case Ending::Other:
                break;
        }
        // The judgement is moved out, which leaves this Judge spent: judge is called once per
        // Judge.
        return std::move(judgement_);
    }

  private:
    void add(std::string text) { judgement_.problems.push_back(std::move(text)); }

    void classify() {
        if (status_ == 0) {
            judgement_.ending = Ending::Success;
        } else if (status_ == 1 && rules_.may_be_refused && err_ == REFUSAL) {
            judgement_.ending = Ending::Refused;
        } else if (status_ == 1) {
            judgement_.ending = Ending::Failure;
        } else if (rules_.interrupt && status_ == 128 + rules_.interrupt->signal) {
            judgement_.ending = Ending::Interrupted;
        } else {
            add(fmt::format("exit status {}: {}", status_, err_));
        }
    }

    // Whatever the ending, the lines printed are the start of the full report, line by line.
    void compare_lines() {
        const auto expected = expected_.all_lines();
        // Only a prefix is checked here, since a failed or interrupted run may stop early; the
        // first mismatch ends the comparison so one wrong line yields one problem.
        for (std::size_t i = 0; i < printed_.size(); ++i) {
            if (i >= expected.size()) {
                add("line beyond the report the card implies: " + printed_[i]);
                return;
            }
            if (printed_[i] != expected[i]) {
                add(fmt::format("line {}:\n    printed  {}\n    expected {}", i + 1, printed_[i],
                                expected[i]));
                return;
            }
        }
    }

    void judge_success() {
        if (!err_.empty()) {
            add("status 0 with standard error: " + err_);
        }
        // Success needs every expected line, not just a matching prefix.
        if (printed_.size() != expected_.all_lines().size()) {
            add(fmt::format("status 0 after {} of the {} lines the card implies", printed_.size(),
                            expected_.all_lines().size()));
        }
        if (expected_.must_fail()) {
            add("status 0 although a reported tile cannot be read (busy forever, a failing "
                "instruction, or plain storage that never stops)");
        }
    }

    void judge_failure() {
        if (!expected_.may_fail()) {
            add("a card without faults on the walked tiles failed the run: " + err_);
        }
        const auto report = parse_report(err_);
        if (!report) {
            add(report.error());
            return;
        }
        std::string driver_message;
        const TileExpectation* tile = nullptr;
        if (request_.workers) {
            // Worker reads carry no note: the failing tile is the first one not fully printed.
            if (!report->causes.empty()) {
                add("a worker failure with causes: " + err_);
                return;
            }
            driver_message = report->top;
            tile = first_unprinted_tile();
        } else {
            std::smatch match;
            // regex_match needs the whole top line to match: "read tile 12 PC" gives tile 12 and
            // register PC, and exactly one cause must carry the driver message.
            if (!std::regex_match(report->top, match, SUPERVISOR_NOTE) ||
                report->causes.size() != 1) {
                add("not a supervisor read failure with one cause: " + err_);
                return;
            }
            if (match[2] == "PC" && !request_.program_counter) {
                add("a PC read that was not asked for: " + err_);
            }
            driver_message = report->causes[0];
            tile = expected_.find(static_cast<std::uint16_t>(std::stoul(match[1])));
            // The tile the note names must be the one at which printing stopped, as worked out
            // from the lines alone.
            if (tile != nullptr && tile != first_unprinted_tile()) {
                add(
                    fmt::format("the failure names tile {}, but the lines printed end "
                                "elsewhere",
                                tile->logical));
            }
        }
        // Null when the named number is not among the expected tiles, or when every line was
        // printed.
        if (tile == nullptr || !tile->reported) {
            add("the failure is on no tile that the run reports: " + err_);
            return;
        }
        judge_cause(*tile, driver_message);
    }

    // The reported tile at which the printed lines stop, or null when every line was printed.
    // A tile with no lines to print (plain storage in the worker report) cannot be passed.
    const TileExpectation* first_unprinted_tile() const {
        std::size_t before = 0;
        for (const TileExpectation& tile : expected_.tiles) {
            if (!tile.reported) {
                continue;
            }
            // Example: reported tiles of 3 and 2 lines with 4 lines printed: the first needs 0+3,
            // which 4 covers, so before becomes 3; the second needs 3+2 > 4 and is returned.
            if (tile.lines.empty() || printed_.size() < before + tile.lines.size()) {
                return &tile;
            }
            before += tile.lines.size();
        }
        return nullptr;
    }

    void judge_cause(const TileExpectation& tile, const std::string& message) {
        std::smatch match;
        bool explained = false;
        if (message == STOP_TIMEOUT) {
            explained = tile.may_time_out_stopping;
        } else if (message == INSTRUCTION_TIMEOUT) {
            explained = tile.may_time_out_instruction;
        } else if (std::regex_match(message, match, FAILED_INSTRUCTION)) {
            // failing_status is optional; without one no failing instruction on this tile explains
            // the message.
            explained =
                tile.failing_status && std::stoul(match[1], nullptr, 16) == *tile.failing_status;
        } else {
            add("a driver message the card cannot cause: " + message);
            return;
        }
        if (!explained) {
            add(fmt::format("tile {} (physical {}) has no fault that explains: {}", tile.logical,
                            tile.physical, message));
        }
    }

    // The report of the interruption, or that of a failure the run ended with before the signal
    // that then ended the process.
    void judge_interrupt() {
        const std::string expected = "Error: interrupted by " + rules_.interrupt->name + "\n";
        // Any other error text means the run reported a failure before the signal ended it, so the
        // failure is judged and flagged, excusing its traces on the card.
        if (err_ != expected) {
            judgement_.failure_reported = true;
            judge_failure();
        }
    }

    // References into judge_process's arguments, valid only while that call runs.
    const ToolRequest& request_;
    const RunExpectation& expected_;
    const std::string& out_;
    const std::string& err_;
    int status_;
    const ProcessRules& rules_;
    // Split from out_ once at construction, for compare_lines, judge_success and
    // first_unprinted_tile.
    std::vector<std::string> printed_;
    ProcessJudgement judgement_;
};

}  // namespace

ProcessJudgement judge_process(const ToolRequest& request, const RunExpectation& expected,
                               const std::string& out, const std::string& err, int status,
                               const ProcessRules& rules) {
    return Judge(request, expected, out, err, status, rules).judge();
}

// Each line gets its own newline, so an expectation with no lines gives an empty string.
std::string report_text(const RunExpectation& expected) {
    std::string text;
    for (const auto& line : expected.all_lines()) {
        text += line + "\n";
    }
    return text;
}

// Other, and any value outside the enumerators, falls through to "other".
const char* ending_name(ProcessJudgement::Ending ending) {
    switch (ending) {
        case Ending::Success:
            return "status 0";
        case Ending::Failure:
            return "status 1";
        case Ending::Interrupted:
            return "interrupted";
        case Ending::Refused:
            return "refused";
        case Ending::Other:
            break;
    }
    return "other";
}

}  // namespace exchange_live_state::fault_runs
