/*
 * Puts a tile's readings into words for the text report and the SVG titles. findings gives one
 * phrase per condition, in a fixed order, and dereferences the reading fields that conditions_of
 * required in order to set each condition. tile_values lists everything that was read, whatever
 * the conditions, and optionally names program counters through a Program.
 */
#include "findings.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace vek_triage {

namespace {

// Any state other than 0 or 1 reads as stopped.
std::string_view supervisor_word(std::uint32_t state) {
    return state == 0 ? "inactive" : state == 1 ? "running" : "stopped";
}

std::string exchange_words(const vek_driver::ExchangeState& exchange) {
    return fmt::format("dcount={} exchangeCtl=0x{:08x}", exchange.first, exchange.second);
}

// Separates words with single spaces and adds no leading space. For example, 0x10 and 0x2c4a0 give
// "0x00000010 0x0002c4a0", and an empty span gives an empty string.
std::string hex_words(std::span<const std::uint32_t> words) {
    std::string out;
    for (const std::uint32_t word : words) {
        out += fmt::format("{}0x{:08x}", out.empty() ? "" : " ", word);
    }
    return out;
}

}  // namespace

std::string unreadable_phrase(const ReadFailure& failure) {
    return fmt::format("unreadable: {}: {}", failure.read, failure.message);
}

std::string tile_place(const TileReading& tile) {
    return fmt::format("logical {}, physical {} (row {}, column {})", tile.logical, tile.physical,
                       tile.row(), tile.column());
}

std::vector<std::string> findings(const CardReading& card, const TileReading& tile,
                                  Conditions conditions, const Program* program) {
    std::vector<std::string> found;
    if (conditions.has(Condition::ReceiveError)) {
        // ReceiveError is set only when a status was read, so status is present here.
        found.push_back(fmt::format("receive error {}", tile.status->receive_error.name()));
    }
    if (conditions.has(Condition::NotProgressing)) {
        // NotProgressing means every sample equals the first one, so the first sample stands for
        // them all.
        const std::uint32_t pc = card.samples_of(tile).front();
        const std::string where = program ? program->locate(pc).text() : std::string();
        // When the program names nothing, or there is no program, the gap before the location is
        // dropped too.
        found.push_back(fmt::format("not progressing: pc=0x{:08x}{}{} in {} samples", pc,
                                    where.empty() ? "" : " ", where, tile.samples_taken));
    }
    if (conditions.has(Condition::SupervisorStopped)) {
        // SupervisorStopped is set only when a supervisor state exists, so the dereference has a
        // value.
        found.push_back(fmt::format("supervisor stopped (state {})", *tile.supervisor_state()));
    }
    if (conditions.has(Condition::WorkerException)) {
        for (std::uint32_t worker = 1; worker <= WORKER_COUNT; ++worker) {
            const auto exception = worker_exception(tile, worker);
            if (exception != vek_driver::TileException::None) {
                // An exception other than None comes only from a status that was read, so this
                // worker's status is present.
                found.push_back(fmt::format("worker {} {} (status=0x{:08x})", worker,
                                            exception.name(), *tile.worker_status[worker - 1]));
            }
        }
    }
    if (conditions.has(Condition::ExchangeState)) {
        found.push_back(fmt::format("exchange state {}", exchange_words(*tile.exchange)));
    }
    // The failed read comes last whatever else was found.
    if (tile.failure) {
        found.push_back(unreadable_phrase(*tile.failure));
    }
    return found;
}

std::vector<std::string> tile_values(const CardReading& card, const TileReading& tile,
                                     const Program* program) {
    std::vector<std::string> lines = {tile_place(tile)};
    if (tile.status) {
        const auto& states = tile.status->context_states;
        lines.push_back(fmt::format("supervisor {}; context states {}",
                                    supervisor_word(*tile.supervisor_state()),
                                    fmt::join(states.begin(), states.end(), " ")));
        lines.push_back(fmt::format("receive error {}", tile.status->receive_error.name()));
    }
    if (tile.exchange) {
        lines.push_back(fmt::format("exchange {}", exchange_words(*tile.exchange)));
    }
    if (tile.samples_taken > 0) {
        // A tile with no samples gets no counter line at all.
        lines.push_back(fmt::format("pc samples {}", hex_words(card.samples_of(tile))));
        // Each counter once, with the program's name for it.
        if (program != nullptr) {
            // Collects each distinct counter in the order it was first seen, using a linear
            // search. Samples a, a, b look up a once and b once. A counter the program cannot
            // place gets no line.
            std::vector<std::uint32_t> named;
            for (const std::uint32_t pc : card.samples_of(tile)) {
                if (std::find(named.begin(), named.end(), pc) == named.end()) {
                    named.push_back(pc);
                    if (const std::string where = program->locate(pc).text(); !where.empty()) {
                        lines.push_back(fmt::format("pc 0x{:08x} {}", pc, where));
                    }
                }
            }
        }
    }
    // The workers' status words on one line, then each exception by name.
    std::string statuses;
    for (const auto& status : tile.worker_status) {
        statuses += status ? fmt::format(" 0x{:08x}", *status) : std::string(" -");
    }
    // The status line is built in every case but is shown only when workers were read and the
    // tile's status exists.
    if (card.workers_read && tile.status) {
        lines.push_back("worker status" + statuses);
    }
    for (std::uint32_t worker = 1; worker <= WORKER_COUNT; ++worker) {
        const auto exception = worker_exception(tile, worker);
        if (exception != vek_driver::TileException::None) {
            lines.push_back(fmt::format("worker {} {}", worker, exception.name()));
        }
    }
    // The failed read ends the list, as it does in findings.
    if (tile.failure) {
        lines.push_back(unreadable_phrase(*tile.failure));
    }
    return lines;
}

}  // namespace vek_triage
