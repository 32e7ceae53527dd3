#pragma once

// What a walk over the card read: per tile, the decoded status, the exchange words, the
// supervisor's program counter samples and the workers' status words, as far as each was read.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vek_driver/device.hpp"
#include "vek_driver/driver_error.hpp"
#include "vek_driver/tile_state.hpp"
#include "vek_triage/arguments.hpp"
#include "vek_triage/provenance.hpp"

namespace vek_triage {

inline constexpr std::uint32_t WORKER_COUNT = vek_driver::TILE_CONTEXT_COUNT - 1;
// The card as it lies: physical tile p sits in row p / MAP_COLUMNS, column p % MAP_COLUMNS.
inline constexpr std::uint32_t MAP_COLUMNS = 64;

// The read that failed for a tile, and the driver's message for its error, as the outputs tell
// it (a snapshot keeps the message, not the error). The tile is read no further.
struct ReadFailure {
    std::string read;     // "TDI_STATUS", "exchange state", "program counter", "worker 3 status"
    std::string message;  // "device timeout: stopping tile context"

    friend bool operator==(const ReadFailure&, const ReadFailure&) = default;
};

struct TileReading {
    std::uint16_t logical = 0;
    std::uint16_t physical = 0;
    std::optional<vek_driver::TileStatus> status;
    std::optional<vek_driver::ExchangeState> exchange;
    // How many program counter samples were taken; they are kept in CardReading::samples.
    std::uint32_t samples_taken = 0;
    // Status words of workers 1 to 6, as far as read.
    std::array<std::optional<std::uint32_t>, WORKER_COUNT> worker_status;
    std::optional<ReadFailure> failure;

    [[nodiscard]] std::uint32_t row() const noexcept { return physical / MAP_COLUMNS; }
    [[nodiscard]] std::uint32_t column() const noexcept { return physical % MAP_COLUMNS; }
    // The supervisor's state (0 inactive, 1 running, 2 or 3 stopped), when the status was read.
    [[nodiscard]] std::optional<std::uint32_t> supervisor_state() const noexcept {
        if (!status) {
            return std::nullopt;
        }
        return status->context_states[vek_driver::SUPERVISOR_CONTEXT];
    }
};

struct CardReading {
    std::string device;
    // What the kernel says identifies the card; none on a node without a device (the simulated
    // card's).
    std::optional<CardIdentity> identity;
    // Whether the run kept its bracket record in the record file, so that the next run repairs
    // a bracket this one is killed inside; false when it said it could not (crash protection
    // lost, worth an alert).
    bool record_kept = true;
    bool workers_read = false;
    std::optional<ProgressSampling> progress;
    std::vector<TileReading> tiles;  // by logical tile number
    // Program counter samples, progress->samples slots per tile, in the order of `tiles`.
    std::vector<std::uint32_t> samples;
    // The signal that asked the run to stop before the walk read every tile in full, or 0.
    int interrupted_by = 0;

    [[nodiscard]] std::span<const std::uint32_t> samples_of(const TileReading& tile) const {
        if (!progress) {
            return {};
        }
        return std::span(samples).subspan(std::size_t{tile.logical} * progress->samples,
                                          tile.samples_taken);
    }
    // Whether the supervisor's program counter moved: known once every sample was taken.
    [[nodiscard]] std::optional<bool> progressing(const TileReading& tile) const;
    // Whether the walk read all it was to read of the tile (a failed read ends a tile's reading
    // too): false only in a walk that a signal cut short.
    [[nodiscard]] bool read_in_full(const TileReading& tile) const;
    // The number of map rows the card's tiles fill.
    [[nodiscard]] std::uint32_t map_rows() const noexcept {
        return static_cast<std::uint32_t>((tiles.size() + MAP_COLUMNS - 1) / MAP_COLUMNS);
    }
};

}  // namespace vek_triage
