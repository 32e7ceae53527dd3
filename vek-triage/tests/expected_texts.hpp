#pragma once

// vek-triage's fixed texts as the tests expect them, written out once and apart from the
// command's code: the help screen, a diagnostic, and a tile's JSON object.

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vek_sim/tile_numbers.hpp"

namespace vek_triage::expected {

inline std::string help_screen(std::string_view program = "vek-triage") {
    return "Find every troubled tile of a VEK card without stopping it, and map where they lie\n"
           "\n"
           "Usage: " +
           std::string(program) +
           " [OPTIONS]\n"
           "\n"
           "Options:\n"
           "      --device <DEVICE>      [default: /dev/vek0]\n"
           "      --progress             Sample every running supervisor's program counter and "
           "flag those that\n"
           "                             never change. Stops each running supervisor briefly for "
           "every sample\n"
           "      --samples <N>          Program counter samples per supervisor with --progress, "
           "2 to 100\n"
           "                             [default: 3]\n"
           "      --interval <DURATION>  Time between two samples with --progress, in ms or s "
           "(20ms, 1s), at\n"
           "                             most 60s [default: 20ms]\n"
           "      --workers              Read every worker's status word and flag exceptions. "
           "Stops each worker\n"
           "                             briefly\n"
           "      --json                 Print JSON Lines: one object per tile, then a summary "
           "object\n"
           "      --openmetrics          Print the counts as OpenMetrics text for "
           "node_exporter's textfile\n"
           "                             collector\n"
           "      --svg <FILE>           Also draw the map of the card into FILE as an SVG "
           "picture\n"
           "  -h, --help                 Print help\n";
}

inline std::string diagnostic(std::string_view message, std::string_view program = "vek-triage") {
    return "error: " + std::string(message) + "\n\nUsage: " + std::string(program) +
           " [OPTIONS]\n\nFor more information, try '--help'.\n";
}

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

}  // namespace vek_triage::expected

namespace vek_triage::expected {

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
