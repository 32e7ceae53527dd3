/*
 * Checks a run's standard output, its standard error and the card's access log, each apart from
 * what the card held. output_problems matches every output line against one of two patterns,
 * carrying the previous line's logical tile and worker forward to check order. parse_report
 * accepts three layouts: a top line alone, one indented cause, or causes numbered from 0.
 * unrestored_scratch replays the log tile by tile, tracking the context last written and the
 * instruction last started, and reports restore instructions that failed or never showed done.
 */
#include "run_checks.hpp"

#include <fmt/format.h>

#include <map>
#include <regex>

#include "tool_run.hpp"
#include "vek_sim/registers.hpp"

namespace exchange_live_state::fault_runs {

namespace {

// Only the logical and physical numbers are captured; every other field need only have the listed
// form, and the program counter is optional.
const std::regex SUPERVISOR_LINE(
    "logical=(\\d+) physical=(\\d+) context=[0-3] ererr=(None|InstructionClash|"
    "InstructionFetchClash|Address|Workers|DataBreak|Configuration|Modification) dcount=\\d+ "
    "exchangeCtl=0x[0-9a-f]{8} incomingMuxPair=\\d+ incomingFormat=\\d+( pc=0x[0-9a-f]{8})?");
// Group 1 is the logical tile and group 2 the worker, the only values the order checks use.
const std::regex WORKER_LINE(
    "logical=(\\d+) worker=([1-6]) status=0x[0-9a-f]{8} exception=(None|RetirementBreak|"
    "PatchedBreak0|PatchedBreak1|BreakOnSync|FloatingPoint|MemoryConflict|"
    "InvalidExchangeConfiguration|InvalidMemoryAddress|InvalidOperand|InvalidProgramCounter|"
    "DataBreak|InvalidInstruction|ExchangeError|MemoryError|InstructionBreak) "
    "pointers=\\[\\d+, \\d+, \\d+\\]");
// One digit only, so at most ten numbered causes can parse.
const std::regex NUMBERED_CAUSE("\\s{4}\\d: (.*)");

}  // namespace

std::vector<std::string> output_problems(const std::string& out, bool workers) {
    std::vector<std::string> problems;
    if (!out.empty() && out.back() != '\n') {
        problems.push_back("standard output ends inside a line");
    }
    // Starting at -1 lets tile 0 come first, and the first worker line must then be worker 1.
    long previous_logical = -1;
    long previous_worker = 0;
    for (const auto& line : end_to_end::lines(out)) {
        std::smatch match;
        if (!std::regex_match(line, match, workers ? WORKER_LINE : SUPERVISOR_LINE)) {
            problems.push_back("malformed line: " + line);
            // A malformed line leaves the previous values untouched, so the next line is judged
            // against the last well-formed one.
            continue;
        }
        const long logical = std::stol(match[1]);
        if (workers) {
            const long worker = std::stol(match[2]);
            // After logical=3 worker=6, logical=3 worker=1 fails both tests, while logical=5
            // worker=1 passes: skipped tiles are allowed, skipped workers are not.
            const bool next_worker = logical == previous_logical && worker == previous_worker + 1;
            const bool next_tile = logical > previous_logical && worker == 1;
            if (!next_worker && !next_tile) {
                problems.push_back("worker line out of order: " + line);
            }
            previous_worker = worker;
        } else if (logical <= previous_logical) {
            problems.push_back("tile line out of order: " + line);
        }
        previous_logical = logical;
    }
    return problems;
}

std::expected<ErrorReport, std::string> parse_report(const std::string& err) {
    const auto all = end_to_end::lines(err);
    if (all.empty() || !all[0].starts_with("Error: ") || err.back() != '\n') {
        return std::unexpected("no error report: " + err);
    }
    // Seven is the length of "Error: ".
    ErrorReport report{all[0].substr(7), {}};
    if (all.size() == 1) {
        return report;
    }
    if (all.size() < 4 || !all[1].empty() || all[2] != "Caused by:") {
        return std::unexpected("malformed report: " + err);
    }
    if (all.size() == 4) {
        // A lone cause needs exactly four spaces of indent and some text: "    x" passes, while "
        // x" and "    " fail.
        if (!all[3].starts_with("    ") || all[3].size() == 4 || all[3][4] == ' ') {
            return std::unexpected("malformed cause: " + err);
        }
        report.causes.push_back(all[3].substr(4));
        return report;
    }
    // With two or more causes, each must carry its position as its digit: the first "    0: ...",
    // the next "    1: ...".
    for (std::size_t i = 3; i < all.size(); ++i) {
        std::smatch match;
        if (!std::regex_match(all[i], match, NUMBERED_CAUSE) ||
            all[i][4] - '0' != static_cast<int>(i - 3)) {
            return std::unexpected("malformed numbered cause: " + err);
        }
        report.causes.push_back(match[1]);
    }
    return report;
}

std::set<std::pair<std::uint32_t, std::uint32_t>> unrestored_scratch(const vek_sim::Card& card) {
    // TDI_DATA into M register 0: the scratch register's restore.
    constexpr std::uint32_t RESTORE_WORD = vek_sim::GET_SPECIAL_BASE | vek_sim::SPECIAL_DEBUG_DATA;
    // took_effect is set only by a status reading that shows the instruction done without failure.
    struct Started {
        std::uint32_t context = 0;
        std::uint32_t word = 0;
        bool took_effect = false;
    };
    // operator[] inserts 0 for a tile with no context write yet, so an instruction there is filed
    // under context 0.
    std::map<std::uint32_t, std::uint32_t> contexts;  // TDI_INSTRUCTION_CONTEXT by tile
    std::map<std::uint32_t, Started> started;         // the latest instruction by tile
    std::set<std::pair<std::uint32_t, std::uint32_t>> unrestored;
    // Records the tile's latest instruction when it is the restore word and no reading showed it
    // succeed.
    const auto finish = [&](std::uint32_t tile) {
        const auto found = started.find(tile);
        if (found != started.end() && found->second.word == RESTORE_WORD &&
            !found->second.took_effect) {
            unrestored.insert({tile, found->second.context});
        }
    };
    for (const auto& record : card.accesses()) {
        if (record.tile == vek_sim::NO_TILE) {
            continue;
        }
        const bool write = (record.flags & vek_sim::ACCESS_WRITE) != 0;
        if (write && record.reg == vek_sim::TDI_INSTRUCTION_CONTEXT) {
            contexts[record.tile] = record.value;
        } else if (write && record.reg == vek_sim::TDI_INSTRUCTION) {
            finish(record.tile);  // a new instruction replaces one that never completed
            started[record.tile] = {contexts[record.tile], record.value, false};
        } else if (!write && record.reg == vek_sim::TDI_INSTRUCTION_STATUS &&
                   (record.value & vek_sim::INSTRUCTION_BUSY) == 0) {
            // The first reading that shows the instruction done decides; a failed one has no
            // effect.
            const auto found = started.find(record.tile);
            // Only the first done reading counts. A failed restore is recorded and erased, so
            // later readings of that tile find nothing until a new instruction starts.
            if (found != started.end() && !found->second.took_effect) {
                found->second.took_effect = (record.value & vek_sim::INSTRUCTION_FAILURE_MASK) == 0;
                if (!found->second.took_effect) {
                    finish(record.tile);
                    started.erase(found);
                }
            }
        }
    }
    // Instructions left here never showed failure; any restore among them that also never showed
    // success counts as unrestored.
    for (const auto& [tile, instruction] : started) {
        finish(tile);
    }
    return unrestored;
}

}  // namespace exchange_live_state::fault_runs
