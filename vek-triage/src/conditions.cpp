#include "vek_triage/conditions.hpp"

#include <algorithm>

#include "vek_driver/tile_debug.hpp"

namespace vek_triage {

std::optional<bool> CardReading::progressing(const TileReading& tile) const {
    if (!progress || tile.samples_taken < progress->samples) {
        return std::nullopt;
    }
    const auto taken = samples_of(tile);
    return std::any_of(taken.begin(), taken.end(),
                       [first = taken.front()](std::uint32_t pc) { return pc != first; });
}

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
    if (card.progressing(tile) == false) {
        found.set(Condition::NotProgressing);
    }
    if (const auto state = tile.supervisor_state(); state && vek_driver::is_stopped_state(*state)) {
        found.set(Condition::SupervisorStopped);
    }
    for (const auto& status : tile.worker_status) {
        if (status &&
            vek_driver::TileException::from_status(*status) != vek_driver::TileException::None) {
            found.set(Condition::WorkerException);
        }
    }
    if (tile.exchange && (tile.exchange->first != 0 || tile.exchange->second != 0)) {
        found.set(Condition::ExchangeState);
    }
    return found;
}

Cell cell_of(const TileReading& tile, Conditions conditions) noexcept {
    for (const Condition condition : ALL_CONDITIONS) {
        if (conditions.has(condition)) {
            // The conditions and their cells are listed in the same order.
            return static_cast<Cell>(condition);
        }
    }
    return tile.supervisor_state() == 0U ? Cell::Inactive : Cell::Running;
}

const CellStyle& style_of(Cell cell) noexcept {
    // ANSI colours: 31 red, 33 yellow, 35 magenta, 36 cyan, 34 blue, 2 faint; 1 bold, 7 reverse.
    static constexpr CellStyle STYLES[] = {
        {'?', "unreadable", "1;7;31", "#000000"},
        {'E', "receive error", "1;31", "#d62728"},
        {'N', "not progressing", "1;35", "#9467bd"},
        {'S', "supervisor stopped", "1;33", "#ff7f0e"},
        {'W', "worker exception", "1;34", "#1f77b4"},
        {'x', "exchange state", "36", "#17becf"},
        {'-', "inactive", "2", "#c7c7c7"},
        {'.', "running", "", "#e8f5e9"},
        {' ', "no tile", "", "#ffffff"},
    };
    static_assert(std::size(STYLES) == static_cast<std::size_t>(Cell::Absent) + 1);
    return STYLES[static_cast<std::size_t>(cell)];
}

}  // namespace vek_triage
