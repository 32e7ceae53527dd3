#pragma once

// vek-triage's JSON objects as the tests expect them, written apart from the command's code.

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vek_sim/tile_numbers.hpp"

namespace vek_triage::expected {

// What a tile's JSON object holds; the defaults are a tile whose contexts all run, read by the
// default walk, with nothing of note.
struct TileFields {
    std::uint16_t logical = 0;
    std::string_view supervisor = "running";
    std::array<int, 7> context_states = {1, 1, 1, 1, 1, 1, 1};
    std::string_view receive_error = "None";
    std::uint32_t incoming_dcount = 0;
    std::uint32_t exchange_control = 0;
    std::string pc_samples = "null";
    std::string progressing = "null";
    std::string workers = "null";
    std::string error = "null";
    std::vector<std::string_view> flags = {};
};

inline std::string tile_object(const TileFields& tile) {
    // The simulated card's own copy of the tile mapping, kept apart from the command's.
    const std::uint32_t physical = vek_sim::q720_physical_tile(tile.logical);
    std::string flags;
    for (const auto flag : tile.flags) {
        flags += fmt::format("{}\"{}\"", flags.empty() ? "" : ",", flag);
    }
    const auto& s = tile.context_states;
    return fmt::format(
        R"({{"type":"tile","logical":{},"physical":{},"row":{},"column":{},"supervisor":"{}",)"
        R"("context_states":[{},{},{},{},{},{},{}],"receive_error":"{}","incoming_dcount":{},)"
        R"("exchange_control":{},"pc_samples":{},"progressing":{},"workers":{},"error":{},)"
        R"("flags":[{}]}})",
        tile.logical, physical, physical / 64, physical % 64, tile.supervisor, s[0], s[1], s[2],
        s[3], s[4], s[5], s[6], tile.receive_error, tile.incoming_dcount, tile.exchange_control,
        tile.pc_samples, tile.progressing, tile.workers, tile.error, flags);
}

// A worker's status word with the exception name its bits 7..4 give, as the JSON shows it.
struct WorkerStatus {
    std::uint32_t status = 0;
    std::string_view exception = "None";
};

inline std::string workers_array(const std::array<WorkerStatus, 6>& workers) {
    std::string text = "[";
    for (std::size_t i = 0; i < workers.size(); ++i) {
        text += fmt::format(R"({}{{"worker":{},"status":{},"exception":"{}"}})", i == 0 ? "" : ",",
                            i + 1, workers[i].status, workers[i].exception);
    }
    return text + "]";
}

}  // namespace vek_triage::expected
