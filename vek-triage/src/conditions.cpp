/*
 * Works out which conditions a card's reading shows for one tile and turns them into a map cell
 * and its style. conditions_of tests each part of a tile's reading on its own and sets one bit per
 * condition found. cell_of(tile, conditions) shows the first condition in PRECEDENCE that is set.
 * With none set, it falls back to absent, inactive or running. secondary_condition gives the next
 * condition set in that same order. style_of looks the cell up in a table indexed by the Cell
 * value. progressing and read_in_full judge the sampled program counters and whether every read of
 * a tile was finished.
 */
#include "vek_triage/conditions.hpp"

#include <algorithm>

#include "vek_driver/tile_debug.hpp"

namespace vek_triage {

// Gives no answer when progress sampling is off or fewer samples were taken than were asked for.
// Otherwise it returns true if any sample differs from the first. For example, samples 0x100,
// 0x100, 0x104 give true, and three samples of 0x100 give false.
std::optional<bool> CardReading::progressing(const TileReading& tile) const {
    if (!progress || tile.samples_taken < progress->samples) {
        return std::nullopt;
    }
    const auto taken = samples_of(tile);
    return std::any_of(taken.begin(), taken.end(),
                       [first = taken.front()](std::uint32_t pc) { return pc != first; });
}

// A tile whose read failed counts as complete, because nothing more will be read of it. Otherwise
// the tile needs its status and exchange, and every worker status when workers are read at all.
bool CardReading::read_in_full(const TileReading& tile) const {
    if (tile.failure) {
        return true;
    }
    if (!tile.status || !tile.exchange) {
        return false;
    }
    if (workers_read && std::any_of(tile.worker_status.begin(), tile.worker_status.end(),
                                    [](const auto& status) { return !status.has_value(); })) {
        return false;
    }
    // Samples are awaited only with sampling on and the supervisor in state 1. For example, with 8
    // samples asked for, a running tile that has 5 is incomplete, while a stopped tile with 5 is
    // complete.
    return !progress || tile.supervisor_state() != 1U || tile.samples_taken == progress->samples;
}

std::string_view condition_name(Condition condition) noexcept {
    switch (condition) {
        case Condition::Unreadable:
            return "unreadable";
        case Condition::ReceiveError:
            return "receive_error";
        case Condition::NotProgressing:
            return "not_progressing";
        case Condition::SupervisorStopped:
            return "supervisor_stopped";
        case Condition::WorkerException:
            return "worker_exception";
        case Condition::ExchangeState:
            return "exchange_state";
    }
    return "";
}

Conditions conditions_of(const CardReading& card, const TileReading& tile) {
    Conditions found;
    if (tile.failure) {
        found.set(Condition::Unreadable);
    }
    if (tile.status && tile.status->receive_error != vek_driver::TileExchangeReceiveError::None) {
        found.set(Condition::ReceiveError);
    }
    // An empty optional compares unequal to false, so an unjudged tile is not flagged. Only a
    // definite false sets the flag.
    if (card.progressing(tile) == false) {
        found.set(Condition::NotProgressing);
    }
    if (const auto state = tile.supervisor_state(); state && vek_driver::is_stopped_state(*state)) {
        found.set(Condition::SupervisorStopped);
    }
    // Workers are numbered from 1, the same way worker_exception counts them. A tile with several
    // faulting workers still sets the single flag once.
    for (std::uint32_t worker = 1; worker <= WORKER_COUNT; ++worker) {
        if (worker_exception(tile, worker) != vek_driver::TileException::None) {
            found.set(Condition::WorkerException);
        }
    }
    // Either a nonzero incoming count or a nonzero control word flags the tile.
    if (tile.exchange && (tile.exchange->first != 0 || tile.exchange->second != 0)) {
        found.set(Condition::ExchangeState);
    }
    return found;
}

// The worker number is 1-based and must lie within worker_status, which is indexed at worker - 1.
// A status that was never read yields None, so an unread worker is never reported as faulting.
vek_driver::TileException worker_exception(const TileReading& tile,
                                           std::uint32_t worker) noexcept {
    const auto& status = tile.worker_status[worker - 1];
    return status ? vek_driver::TileException::from_status(*status)
                  : vek_driver::TileException::None;
}

Cell cell_of(Condition condition) noexcept {
    switch (condition) {
        case Condition::Unreadable:
            return Cell::Unreadable;
        case Condition::ReceiveError:
            return Cell::ReceiveError;
        case Condition::NotProgressing:
            return Cell::NotProgressing;
        case Condition::SupervisorStopped:
            return Cell::SupervisorStopped;
        case Condition::WorkerException:
            return Cell::WorkerException;
        case Condition::ExchangeState:
            return Cell::ExchangeState;
    }
    return Cell::Absent;
}

// The precedence loop returns the highest-ranked condition present. The fallback runs only for a
// tile with no condition: supervisor state 0 shows as inactive, and any other state, or no state,
// shows as running.
Cell cell_of(const TileReading& tile, Conditions conditions) noexcept {
    for (const Condition condition : PRECEDENCE) {
        if (conditions.has(condition)) {
            return cell_of(condition);
        }
    }
    // A tile whose walk a signal cut short before its status was read shows nothing.
    if (!tile.status && !tile.failure) {
        return Cell::Absent;
    }
    return tile.supervisor_state() == 0U ? Cell::Inactive : Cell::Running;
}

// Skips the first condition set in PRECEDENCE and returns the second. With zero conditions or one
// condition set it returns nothing.
std::optional<Condition> secondary_condition(Conditions conditions) noexcept {
    bool first = true;
    for (const Condition condition : PRECEDENCE) {
        if (conditions.has(condition)) {
            if (!first) {
                return condition;
            }
            first = false;
        }
    }
    return std::nullopt;
}

const CellStyle& style_of(Cell cell) noexcept {
    // ANSI colours: 31 red, 33 yellow, 35 magenta, 36 cyan, 34 blue, 2 faint; 1 bold, 7 reverse.
    // The SVG's fills are the Okabe-Ito palette, told apart with any colour vision; each cell
    // carries its glyph as well, so that colour never carries the meaning alone.
    static constexpr CellStyle STYLES[] = {
        {'?', "unreadable", "1;7;31", "#000000", "#ffffff"},
        {'E', "receive error", "1;31", "#cc79a7", "#000000"},
        {'N', "not progressing", "1;35", "#0072b2", "#ffffff"},
        {'S', "supervisor stopped", "1;33", "#e69f00", "#000000"},
        {'W', "worker exception", "1;34", "#d55e00", "#ffffff"},
        {'x', "exchange state", "36", "#56b4e9", "#000000"},
        {'-', "inactive", "2", "#c7c7c7", "#000000"},
        {'.', "running", "", "#e8f5e9", "#000000"},
        {' ', "no tile", "", "#ffffff", "#000000"},
    };
    // The table's rows must follow the order of Cell with Absent last. This check stops the build
    // if a Cell is added without a row.
    static_assert(std::size(STYLES) == static_cast<std::size_t>(Cell::Absent) + 1);
    return STYLES[static_cast<std::size_t>(cell)];
}

}  // namespace vek_triage
