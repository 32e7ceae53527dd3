/*
 * Counts, over one card reading, how many tiles each condition flags and how many supervisors are
 * inactive, running, stopped, sampled or not moving. It also tallies each receive error and worker
 * exception code, and the two name helpers turn those code indices back into names.
 */
#include "vek_triage/card_summary.hpp"

#include "vek_triage/conditions.hpp"

namespace vek_triage {

CardSummary summarize(const CardReading& card) {
    CardSummary summary;
    summary.tiles = card.tiles.size();
    for (std::size_t index = 0; index < card.tiles.size(); ++index) {
        const TileReading& tile = card.tiles[index];
        const Conditions conditions = conditions_of(card, tile);
        summary.flagged += conditions.any() ? 1 : 0;
        summary.unreadable += conditions.has(Condition::Unreadable) ? 1 : 0;
        summary.exchange_state += conditions.has(Condition::ExchangeState) ? 1 : 0;
        summary.worker_exception_tiles += conditions.has(Condition::WorkerException) ? 1 : 0;
        if (const auto state = tile.supervisor_state()) {
            // Supervisor state 0 counts as inactive, 1 as running, and any other value as stopped.
            // A tile with no readable state is counted in none of the three.
            if (*state == 0) {
                ++summary.inactive;
            } else if (*state == 1) {
                ++summary.running;
            } else {
                ++summary.stopped;
            }
        }
        if (tile.status && conditions.has(Condition::ReceiveError)) {
            // receive_errors is indexed by the raw code value, which receive_error_name later
            // turns back into a name.
            ++summary.receive_errors[tile.status->receive_error.value()];
        }
        if (const auto moved = card.progressing(tile)) {
            ++summary.sampled;
            summary.not_progressing += *moved ? 0 : 1;
        } else if (card.progress && tile.supervisor_state() == 1U) {
            summary.not_sampled.push_back(index);
        }
        // Workers are numbered from 1 up to and including WORKER_COUNT, and each one's exception
        // code is tallied separately.
        for (std::uint32_t worker = 1; worker <= WORKER_COUNT; ++worker) {
            const auto exception = worker_exception(tile, worker);
            if (exception != vek_driver::TileException::None) {
                ++summary.worker_exceptions[exception.value()];
            }
        }
    }
    return summary;
}

std::string_view receive_error_name(std::size_t code) noexcept {
    using vek_driver::TileExchangeReceiveError;
    return TileExchangeReceiveError(static_cast<TileExchangeReceiveError::Value>(code)).name();
}

std::string_view exception_name(std::size_t code) noexcept {
    using vek_driver::TileException;
    return TileException(static_cast<TileException::Value>(code)).name();
}

}  // namespace vek_triage
