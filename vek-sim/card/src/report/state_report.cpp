/*
 * Renders the card's state at the end of a run next to the copy taken at load, plus the check and
 * summary lines. Tiles and contexts that look like the scenario's defaults are skipped. The rest
 * print their current values, adding the load value wherever it differs. render_summary appends
 * the counters and then the list of differences from card.check().
 */
#include <fmt/format.h>

#include "vek_sim/report.hpp"
#include "vek_sim/tile_numbers.hpp"

namespace vek_sim {
namespace {

// " (0x5 at load)" when the value changed, "" otherwise.
std::string was(std::uint32_t now, std::uint32_t then) {
    return now == then ? std::string() : fmt::format(" ({:#x} at load)", then);
}

// A context counts as default only if its state equals the default both now and at load, and every
// M and special register is zero in both. A context that was changed and then put back to these
// values is therefore also skipped.
bool context_is_default(const ContextSlot& context, const ContextSlot& loaded,
                        std::uint8_t default_state) {
    if (context.state != default_state || loaded.state != default_state) {
        return false;
    }
    for (std::uint32_t r = 0; r < M_REGISTERS; ++r) {
        if (context.m[r] != 0 || loaded.m[r] != 0) {
            return false;
        }
    }
    for (std::uint32_t s = 0; s < SPECIAL_REGISTERS; ++s) {
        if (context.special[s] != 0 || loaded.special[s] != 0) {
            return false;
        }
    }
    return true;
}

std::string render_context(std::uint32_t number, const ContextSlot& context,
                           const ContextSlot& loaded) {
    // The state prints in decimal and the registers in hex.
    std::string out = fmt::format("  context {}: state {}", number, context.state);
    if (context.state != loaded.state) {
        out += fmt::format(" ({} at load)", loaded.state);
    }
    if (context.stopped_by_break) {
        out += " stopped by the run break";
    }
    for (std::uint32_t r = 0; r < M_REGISTERS; ++r) {
        // A register prints if it is nonzero either now or at load, so one cleared during the run
        // still shows its load value.
        if (context.m[r] != 0 || loaded.m[r] != 0) {
            out += fmt::format(" m{} {:#x}{}", r, context.m[r], was(context.m[r], loaded.m[r]));
        }
    }
    for (std::uint32_t s = 0; s < SPECIAL_REGISTERS; ++s) {
        if (context.special[s] != 0 || loaded.special[s] != 0) {
            out += fmt::format(" special {:#x} {:#x}{}", s, context.special[s],
                               was(context.special[s], loaded.special[s]));
        }
    }
    return out + "\n";
}

}  // namespace

std::string render_final_state(const Card& card) {
    const CardHeader& header = card.header();
    std::string out = fmt::format(
        "final state of {} live tiles (tiles left out are as the "
        "scenario's defaults):\n",
        card.tile_count());
    for (std::uint32_t t = 0; t < card.tile_count(); ++t) {
        const TileSlot& now = card.tile(t);
        const TileSlot& then = card.initial_tile(t);
        std::string contexts;
        for (std::uint32_t c = 0; c < CONTEXTS_PER_TILE; ++c) {
            // This uses the same per-context default rule as the loader: the supervisor state for
            // context 0 and the worker state for the rest.
            const std::uint8_t default_state =
                c == 0 ? header.supervisor_state : header.worker_state;
            if (!context_is_default(now.contexts[c], then.contexts[c], default_state)) {
                contexts += render_context(c, now.contexts[c], then.contexts[c]);
            }
        }
        // Only run_break is compared at load as well. The other tile fields count as default by
        // their current value alone.
        const bool tile_is_default = now.run_break == 0 && then.run_break == 0 && now.data == 0 &&
                                     now.exchange[0] == 0 && now.exchange[1] == 0 &&
                                     now.receive_error == 0 && now.status_other_bits == 0;
        if (tile_is_default && contexts.empty()) {
            continue;
        }
        // The status word is assembled by compose_status from the tile rather than read from a
        // stored field.
        out += fmt::format(
            "{}: status {:#010x} run-break {:#x}{} data {:#x} dcount {:#x} exchangeCtl {:#x} "
            "receive-error {}\n",
            tile_label(t), compose_status(now), now.run_break, was(now.run_break, then.run_break),
            now.data, now.exchange[0], now.exchange[1], now.receive_error);
        out += contexts;
    }
    return out;
}

std::string render_check(const std::vector<Difference>& differences) {
    if (differences.empty()) {
        return "check: the card is as loaded\n";
    }
    // "difference" becomes "differences" for any count other than one.
    std::string out = fmt::format("check: {} difference{} from the card as loaded:\n",
                                  differences.size(), differences.size() == 1 ? "" : "s");
    for (const Difference& difference : differences) {
        out += "  " + difference.message() + "\n";
    }
    return out;
}

std::string render_summary(const Card& card) {
    const CardCounters& counters = card.counters();
    std::string out = fmt::format(
        "summary: {} register accesses ({} reads, {} writes), {} driver calls\n"
        "summary: {} stops, {} resumes, {} instructions ({} failed), {} violations\n",
        counters.accesses, counters.reads, counters.writes, counters.driver_calls, counters.stops,
        counters.resumes, counters.instructions, counters.instructions_failed, counters.violations);
    // The summary ends with the check against the card as loaded.
    return out + render_check(card.check());
}

}  // namespace vek_sim
