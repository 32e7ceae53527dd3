#include "vek_triage/watch.hpp"

#include <fmt/format.h>

#include "findings.hpp"

namespace vek_triage {

namespace {

bool flagged_supervisor(const CardReading& card, const TileReading& tile) {
    const Conditions conditions = conditions_of(card, tile);
    return conditions.has(Condition::SupervisorStopped) ||
           conditions.has(Condition::NotProgressing);
}

std::optional<std::uint32_t> last_pc(const CardReading& card, const TileReading& tile) {
    const auto samples = card.samples_of(tile);
    if (samples.empty()) {
        return std::nullopt;
    }
    return samples.back();
}

std::string lasting(const WatchHistory::Since& since, std::size_t pass,
                    vek_driver::MonotonicTime time) {
    const std::size_t passes = pass - since.pass + 1;
    return fmt::format("{} ({} {})", span_in_words(time - since.time), passes,
                       passes == 1 ? "pass" : "passes");
}

}  // namespace

std::string span_in_words(std::chrono::nanoseconds span) {
    using namespace std::chrono;
    const auto seconds = duration_cast<std::chrono::seconds>(span).count();
    if (seconds < 60) {
        return fmt::format("{} s", seconds);
    }
    if (seconds < 3600) {
        return seconds % 60 == 0 ? fmt::format("{} min", seconds / 60)
                                 : fmt::format("{} min {} s", seconds / 60, seconds % 60);
    }
    return fmt::format("{} h {} min", seconds / 3600, seconds % 3600 / 60);
}

void WatchHistory::update(const CardReading& card, std::size_t pass,
                          vek_driver::MonotonicTime time) {
    std::array<std::vector<std::uint16_t>, CONDITION_COUNT> tiles{};
    std::map<std::uint16_t, Supervisor> supervisors;
    for (const TileReading& tile : card.tiles) {
        const Conditions conditions = conditions_of(card, tile);
        for (std::size_t c = 0; c < CONDITION_COUNT; ++c) {
            if (conditions.has(ALL_CONDITIONS[c])) {
                tiles[c].push_back(tile.logical);
            }
        }
        if (flagged_supervisor(card, tile)) {
            Supervisor now{tile.supervisor_state().value_or(0), last_pc(card, tile),
                           Since{pass, time}};
            const auto before = supervisors_.find(tile.logical);
            if (before != supervisors_.end() && before->second.state == now.state &&
                before->second.pc == now.pc) {
                now.since = before->second.since;
            }
            supervisors.emplace(tile.logical, now);
        }
    }
    for (std::size_t c = 0; c < CONDITION_COUNT; ++c) {
        if (pass == 1 || tiles[c] != class_tiles_[c]) {
            class_since_[c] = Since{pass, time};
            class_tiles_[c] = std::move(tiles[c]);
        }
    }
    supervisors_ = std::move(supervisors);
}

std::string WatchHistory::render(const CardReading& card, std::size_t pass,
                                 vek_driver::MonotonicTime time) const {
    std::string out;
    auto line = std::back_inserter(out);
    for (std::size_t c = 0; c < CONDITION_COUNT; ++c) {
        if (class_tiles_[c].empty()) {
            continue;
        }
        fmt::format_to(line, "{}: {} {}, unchanged for {}\n",
                       style_of(static_cast<Cell>(ALL_CONDITIONS[c])).label, class_tiles_[c].size(),
                       class_tiles_[c].size() == 1 ? "tile" : "tiles",
                       lasting(class_since_[c], pass, time));
    }
    for (const auto& [logical, supervisor] : supervisors_) {
        const TileReading& tile = card.tiles[logical];
        const std::string what = supervisor.state == 1
                                     ? "not progressing"
                                     : fmt::format("stopped (state {})", supervisor.state);
        const std::string at = supervisor.pc ? fmt::format(" at pc=0x{:08x}", *supervisor.pc) : "";
        fmt::format_to(line, "{}: {}{}, stuck for {}\n", tile_place(tile), what, at,
                       lasting(supervisor.since, pass, time));
    }
    return out;
}

}  // namespace vek_triage
