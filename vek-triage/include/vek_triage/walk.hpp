#pragma once

// The walk over every tile of the card. By default it only reads: each tile's TDI_STATUS and its
// two exchange words. --workers adds each worker's status word, --progress the running
// supervisors' program counters in passes over the card an interval apart. A read that fails for
// one tile marks that tile and the walk goes on; only what is not about one tile (the tile
// numbering) ends it. A signal that asks the run to stop ends the walk with what it has read: the
// reading says which signal, and what it lacks shows which tiles were not read in full. Written
// against the TriageQueries seam.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vek_command/checkpoint.hpp"
#include "vek_command/command_errors.hpp"
#include "vek_driver/monotonic_clock.hpp"
#include "vek_driver/tile_debug.hpp"
#include "vek_exchange/topology.hpp"
#include "vek_triage/arguments.hpp"
#include "vek_triage/card_reading.hpp"
#include "vek_triage/run_error.hpp"
#include "vek_triage/triage_queries.hpp"
#include "vek_triage/wait_until.hpp"

namespace vek_triage {

struct WalkPlan {
    std::string device;
    bool workers = false;
    std::optional<ProgressSampling> progress;
};

using WalkResult = std::expected<CardReading, RunError>;

namespace walk_detail {

// What a failed read of a worker's status word is called.
inline constexpr std::string_view WORKER_STATUS_READS[WORKER_COUNT] = {
    "worker 1 status", "worker 2 status", "worker 3 status",
    "worker 4 status", "worker 5 status", "worker 6 status",
};

// The reading as far as it got, marked as ended by the stop request.
inline CardReading interrupted(CardReading& card, const vek_command::Interrupted& stop) {
    card.interrupted_by = stop.signal();
    return std::move(card);
}

// A query's value, or nothing with the tile marked unreadable by the query's failure.
template <class Value>
std::optional<Value> take(vek_driver::Result<Value>&& result, TileReading& tile,
                          std::string_view read) {
    if (!result) {
        tile.failure = ReadFailure{std::string(read), result.error().message()};
        return std::nullopt;
    }
    return std::move(*result);
}

}  // namespace walk_detail

// The --progress samples are paced on `clock`.
template <TriageQueries Tiles, vek_driver::MonotonicClock Clock>
WalkResult walk_card(const Tiles& tiles, const vek_exchange::Topology& topology,
                     const WalkPlan& plan, Clock& clock) {
    using vek_command::checkpoint;
    using walk_detail::take;

    CardReading card;
    card.device = plan.device;
    card.workers_read = plan.workers;
    card.progress = plan.progress;
    // Logical tile numbers are 16 bits wide.
    card.tiles.resize(std::min<std::size_t>(topology.tile_count(), 0x10000));
    if (plan.progress) {
        card.samples.resize(card.tiles.size() * plan.progress->samples);
    }

    // Every tile's place first, so that a walk cut short still places the tiles it did not read.
    for (std::size_t index = 0; index < card.tiles.size(); ++index) {
        TileReading& tile = card.tiles[index];
        tile.logical = static_cast<std::uint16_t>(index);
        const auto physical = topology.physical(tile.logical);
        if (!physical) {
            return std::unexpected(physical.error());
        }
        tile.physical = *physical;
    }

    // Every tile's status and exchange words: direct reads, nothing is stopped.
    for (TileReading& tile : card.tiles) {
        if (auto stop = checkpoint()) {
            return walk_detail::interrupted(card, *stop);
        }
        tile.status = take(tiles.decoded_tdi_status(tile.physical), tile, "TDI_STATUS");
        if (!tile.status) {
            continue;
        }
        if (auto stop = checkpoint()) {
            return walk_detail::interrupted(card, *stop);
        }
        tile.exchange = take(tiles.tile_exchange_state(tile.physical), tile, "exchange state");
    }

    if (plan.workers) {
        for (TileReading& tile : card.tiles) {
            for (std::uint32_t worker = 1; worker <= WORKER_COUNT && !tile.failure; ++worker) {
                if (auto stop = checkpoint()) {
                    return walk_detail::interrupted(card, *stop);
                }
                tile.worker_status[worker - 1] =
                    take(tiles.read_tile_worker_status(tile.physical, worker), tile,
                         walk_detail::WORKER_STATUS_READS[worker - 1]);
            }
        }
    }

    if (plan.progress) {
        // Each pass reads every running supervisor once, each sample an interval after the end
        // of the same supervisor's previous one: however long a pass takes, or however much
        // faster the next runs, no supervisor's samples come closer than the interval, and a
        // card with nothing left to sample is not waited for.
        const std::uint32_t samples = plan.progress->samples;
        const auto interval = plan.progress->interval;
        std::vector<vek_driver::MonotonicTime> previous_sample(card.tiles.size());
        for (std::uint32_t pass = 0; pass < samples; ++pass) {
            for (TileReading& tile : card.tiles) {
                // Only supervisors seen running, and none whose earlier sample failed.
                if (tile.failure || tile.supervisor_state() != 1U) {
                    continue;
                }
                if (auto stop = checkpoint()) {
                    return walk_detail::interrupted(card, *stop);
                }
                vek_driver::MonotonicTime& previous = previous_sample[tile.logical];
                if (pass > 0 && clock.now() < previous + interval) {
                    if (auto stop = wait_until(clock, previous + interval)) {
                        return walk_detail::interrupted(card, *stop);
                    }
                }
                const auto pc = take(
                    tiles.read_tile_program_counter(tile.physical, vek_driver::SUPERVISOR_CONTEXT),
                    tile, "program counter");
                // Once read: a read that stalled took its sample late.
                previous = clock.now();
                if (pc) {
                    card.samples[std::size_t{tile.logical} * samples + pass] = *pc;
                    ++tile.samples_taken;
                }
            }
        }
    }
    return card;
}

// The same, paced on the system's monotonic clock.
template <TriageQueries Tiles>
WalkResult walk_card(const Tiles& tiles, const vek_exchange::Topology& topology,
                     const WalkPlan& plan) {
    vek_driver::SteadyClock clock;
    return walk_card(tiles, topology, plan, clock);
}

}  // namespace vek_triage
