#pragma once

// vek-triage's JSON objects as the tests expect them, written apart from the command's code.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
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

// The samples' hex strings beside them: "[16,32]" gives ["0x00000010","0x00000020"].
inline std::string pc_samples_hex(const std::string& samples) {
    if (samples == "null") {
        return samples;
    }
    std::string hex = "[";
    std::size_t at = 1;
    while (at < samples.size() - 1) {
        const std::size_t end = std::min(samples.find(',', at), samples.size() - 1);
        hex += fmt::format("{}\"0x{:08x}\"", hex.size() == 1 ? "" : ",",
                           std::stoul(samples.substr(at, end - at)));
        at = end + 1;
    }
    return hex + "]";
}

inline std::string tile_object(const TileFields& tile) {
    // The simulated card's own copy of the tile mapping, kept apart from the command's.
    const std::uint32_t physical = vek_sim::q720_physical_tile(tile.logical);
    std::string flags;
    for (const auto flag : tile.flags) {
        flags += fmt::format("{}\"{}\"", flags.empty() ? "" : ",", flag);
    }
    const auto& s = tile.context_states;
    return fmt::format(
        R"({{"type":"tile","device":"/dev/vek0","logical":{},"physical":{},"row":{},"column":{},"supervisor":"{}",)"
        R"("context_states":[{},{},{},{},{},{},{}],"receive_error":"{}","incoming_dcount":{},)"
        R"("exchange_control":{},"pc_samples":{},"pc_samples_hex":{},"progressing":{},)"
        R"("workers":{},"error":{},"flags":[{}]}})",
        tile.logical, physical, physical / 64, physical % 64, tile.supervisor, s[0], s[1], s[2],
        s[3], s[4], s[5], s[6], tile.receive_error, tile.incoming_dcount, tile.exchange_control,
        tile.pc_samples, pc_samples_hex(tile.pc_samples), tile.progressing, tile.workers,
        tile.error, flags);
}

// What a class's JSON object holds; the defaults are a class of running tiles with nothing of note.
struct ClassFields {
    std::vector<std::uint16_t> tiles;
    std::string_view supervisor = "\"running\"";
    std::string_view receive_error = "null";
    bool exchange_state = false;
    std::string_view progressing = "null";
    std::string pc = R"("pc":null,"pc_hex":null)";
    std::string_view worker_exceptions = "";
    std::string_view unreadable = "null";
    std::vector<std::string_view> flags = {};
    std::string_view regions;
    std::string_view command;
    bool outlier = true;
};

inline std::string class_object(const ClassFields& c) {
    std::string tiles;
    for (const auto tile : c.tiles) {
        tiles += fmt::format("{}{}", tiles.empty() ? "" : ",", tile);
    }
    std::string flags;
    for (const auto flag : c.flags) {
        flags += fmt::format("{}\"{}\"", flags.empty() ? "" : ",", flag);
    }
    return fmt::format(
        R"({{"type":"class","count":{},"tiles":[{}],"supervisor":{},"receive_error":{},)"
        R"("exchange_state":{},"progressing":{},{},"worker_exceptions":[{}],"unreadable":{},)"
        R"("flags":[{}],"regions":[{}],"representative":{},"command":"{}","outlier":{}}})",
        c.tiles.size(), tiles, c.supervisor, c.receive_error, c.exchange_state, c.progressing,
        c.pc, c.worker_exceptions, c.unreadable, flags, c.regions, c.tiles.front(), c.command,
        c.outlier);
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

// The lines of a run's JSON Lines after its run object and its card object (which the tests of
// provenance check): the tiles in logical order, then the summary.
inline std::vector<std::string> after_run_and_card(const std::string& out) {
    std::vector<std::string> objects;
    std::size_t start = 0;
    while (start < out.size()) {
        const auto end = out.find('\n', start);
        objects.push_back(out.substr(start, end == std::string::npos ? end : end - start));
        start = end == std::string::npos ? out.size() : end + 1;
    }
    EXPECT_GE(objects.size(), 2U) << out;
    if (objects.size() < 2) {
        return {};
    }
    EXPECT_TRUE(objects[0].starts_with(R"({"type":"run",)")) << objects[0];
    EXPECT_TRUE(objects[1].starts_with(R"({"type":"card",)")) << objects[1];
    objects.erase(objects.begin(), objects.begin() + 2);
    return objects;
}

// The text after the first two lines.
inline std::string text_after_run_and_card(const std::string& out) {
    const auto first = out.find('\n');
    const auto second = first == std::string::npos ? first : out.find('\n', first + 1);
    return second == std::string::npos ? std::string() : out.substr(second + 1);
}

}  // namespace vek_triage::expected
