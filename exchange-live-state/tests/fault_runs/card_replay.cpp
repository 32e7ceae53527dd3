/*
 * Rebuilds the card from the scenario text and makes the logged accesses again, in log order, on
 * its model: writes are applied and each read is checked against the value the log holds, the
 * first mismatch ending the replay with an error.
 */
#include "card_replay.hpp"

#include <fmt/format.h>

#include "scratch_card.hpp"

namespace exchange_live_state::fault_runs {

std::expected<vek_sim::Card, std::string> replay_card(
    std::string_view scenario_text, std::span<const vek_sim::AccessRecord> accesses) {
    auto card = scratch_card(scenario_text);
    if (!card) {
        return std::unexpected("the scenario does not load for a replay: " + card.error());
    }
    // Stalls only pause: the replay does not wait for them, and they are put back afterwards
    // for whoever reads the card's faults.
    const auto set_stalls = [&card](bool on) {
        // Each tile's stalls come from its loaded faults, so turning them back on restores them as
        // the scenario set them.
        for (std::uint32_t t = 0; t < card->tile_count(); ++t) {
            const vek_sim::TileFaults& loaded = card->initial_tile(t).faults;
            vek_sim::TileFaults& live = card->tile(t).faults;
            live.status_stall = on ? loaded.status_stall : vek_sim::Stall{};
            live.instruction_status_stall = on ? loaded.instruction_status_stall : vek_sim::Stall{};
        }
    };
    set_stalls(false);
    vek_sim::CardModel& model = card->model();
    for (std::size_t i = 0; i < accesses.size(); ++i) {
        const vek_sim::AccessRecord& access = accesses[i];
        if ((access.flags & vek_sim::ACCESS_WRITE) != 0) {
            model.write(access.offset, access.value);
            continue;
        }
        // The index is shown 1-based: a mismatch at the first logged access is reported as access
        // 1.
        if (const std::uint32_t value = model.read(access.offset); value != access.value) {
            return std::unexpected(fmt::format(
                "the card's replay reads {:#010x} at offset {:#x} where its log says {:#010x} "
                "(access {})",
                value, access.offset, access.value, i + 1));
        }
    }
    set_stalls(true);
    return card;
}

}  // namespace exchange_live_state::fault_runs
