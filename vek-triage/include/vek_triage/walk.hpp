#pragma once

// The walk over every tile of the card. By default it only reads: each tile's TDI_STATUS and its
// two exchange words. --workers adds each worker's status word, --progress the running
// supervisors' program counters in passes over the card an interval apart. A read that fails for
// one tile marks that tile and the walk goes on; only what is not about one tile ends it: the
// tile numbering with a failure, a signal that asks the run to stop with the reading as far as
// it got, marked with the signal (what it lacks shows which tiles were not read in full).
// Written against the TriageQueries seam.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vek_command/command_errors.hpp"
#include "vek_driver/monotonic_clock.hpp"
#include "vek_driver/tile_debug.hpp"
#include "vek_exchange/topology.hpp"
#include "vek_session/signals.hpp"
#include "vek_triage/arguments.hpp"
#include "vek_triage/card_reading.hpp"
#include "vek_triage/run_error.hpp"
#include "vek_triage/triage_queries.hpp"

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

// The reading as far as it got, marked as cut short by the stop request.
inline CardReading interrupted(CardReading& card, const vek_session::Interrupted& stop) {
    card.interrupted_by = stop.signal();
    return std::move(card);
}

}  // namespace walk_detail

// A supervisor's previous sample time, by logical tile: the pacing of one card's samples.
using SampleTimes = std::vector<vek_driver::MonotonicTime>;

// The first part of a walk: every tile's status and exchange words, and with plan.workers every
// worker's status word. Leaves the card ready for its program counter samples. Every tile is
// placed before any is read, so that a reading cut short places the tiles it did not read.
template <TriageQueries Tiles>
WalkResult read_tiles(const Tiles& tiles, const vek_exchange::Topology& topology,
                      const WalkPlan& plan) {
    using vek_session::checkpoint;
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
    return card;
}

// One pass of --progress over the card: every running supervisor's program counter once, each
// sample an interval after the end of the same supervisor's previous one, paced on `clock`.
// However long a pass takes (on this card, or on the other cards of the run between two of its
// passes), no supervisor's samples come closer than the interval, and a card with nothing left to
// sample is not waited for. `previous` holds one time per tile, kept from pass to pass.
template <TriageQueries Tiles, vek_driver::MonotonicClock Clock>
std::optional<vek_session::Interrupted> sample_pass(const Tiles& tiles, CardReading& card,
                                                    std::uint32_t pass, SampleTimes& previous,
                                                    Clock& clock) {
    using vek_session::checkpoint;
    const std::uint32_t samples = card.progress->samples;
    const auto interval = card.progress->interval;
    previous.resize(card.tiles.size());
    for (TileReading& tile : card.tiles) {
        // Only supervisors seen running, and none whose earlier sample failed.
        if (tile.failure || tile.supervisor_state() != 1U) {
            continue;
        }
        if (auto stop = checkpoint()) {
            return stop;
        }
        vek_driver::MonotonicTime& last = previous[tile.logical];
        if (pass > 0 && clock.now() < last + interval) {
            if (auto stop = vek_session::wait_until(clock, last + interval)) {
                return stop;
            }
        }
        const auto pc = walk_detail::take(
            tiles.read_tile_program_counter(tile.physical, vek_driver::SUPERVISOR_CONTEXT), tile,
            "program counter");
        // Once read: a read that stalled took its sample late.
        last = clock.now();
        if (pc) {
            card.samples[std::size_t{tile.logical} * samples + pass] = *pc;
            ++tile.samples_taken;
        }
    }
    return std::nullopt;
}

// The whole walk of one card; the --progress samples are paced on `clock`.
template <TriageQueries Tiles, vek_driver::MonotonicClock Clock>
WalkResult walk_card(const Tiles& tiles, const vek_exchange::Topology& topology,
                     const WalkPlan& plan, Clock& clock) {
    auto card = read_tiles(tiles, topology, plan);
    if (!card || card->interrupted_by != 0 || !plan.progress) {
        return card;
    }
    SampleTimes previous;
    for (std::uint32_t pass = 0; pass < plan.progress->samples; ++pass) {
        if (auto stop = sample_pass(tiles, *card, pass, previous, clock)) {
            return walk_detail::interrupted(*card, *stop);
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
