/*
 * Compares each live tile with its copy as loaded and turns each change, together with each
 * recorded violation, into a Difference. Difference::message renders one as a line of text.
 * Context states are left unchecked where the card itself stops the context.
 */
#include <fmt/format.h>

#include <algorithm>

#include "vek_sim/card.hpp"
#include "vek_sim/tile_numbers.hpp"

namespace vek_sim {

// For a violation, before holds the access number and after the instruction word. For example,
// ContextState for tile 130, context 0, before 1 and after 2 reads "... context 0: state 1 at
// load, now 2".
std::string Difference::message() const {
    switch (kind) {
        case Kind::ContextState:
            return fmt::format("{} context {}: state {} at load, now {}", tile_label(tile), context,
                               before, after);
        case Kind::RunBreak:
            return fmt::format("{}: TDI_RUN_BREAK {:#x} at load, now {:#x}", tile_label(tile),
                               before, after);
        case Kind::MRegister:
            return fmt::format("{} context {}: M register {} {:#x} at load, now {:#x}",
                               tile_label(tile), context, reg, before, after);
        case Kind::Violation:
            return fmt::format(
                "{} context {}: instruction {:#010x} run while the context was running "
                "(register access {} since load)",
                tile_label(tile), context, after, before);
        case Kind::Unrecorded:
            return fmt::format("{} more instructions run in running contexts", after);
    }
    return {};
}

std::vector<Difference> Card::check() const {
    using Kind = Difference::Kind;
    std::vector<Difference> differences;
    for (std::uint32_t t = 0; t < tile_count(); ++t) {
        const TileSlot& now = tile(t);
        const TileSlot& then = initial_tile(t);
        for (std::uint32_t c = 0; c < CONTEXTS_PER_TILE; ++c) {
            const ContextSlot& context = now.contexts[c];
            const ContextSlot& loaded = then.contexts[c];
            // The card itself stops a context whose run-break bit was set at load.
            const bool stopped_by_card = (then.run_break >> c) & 1u;
            if (context.state != loaded.state && !stopped_by_card) {
                differences.push_back({Kind::ContextState, t, c, 0, loaded.state, context.state});
            }
            for (std::uint32_t r = 0; r < M_REGISTERS; ++r) {
                if (context.m[r] != loaded.m[r]) {
                    differences.push_back({Kind::MRegister, t, c, r, loaded.m[r], context.m[r]});
                }
            }
        }
        if (now.run_break != then.run_break) {
            differences.push_back({Kind::RunBreak, t, 0, 0, then.run_break, now.run_break});
        }
    }
    // Only VIOLATION_CAPACITY violations are kept. For example, 10 violations with a capacity of 8
    // give 8 Violation entries and one Unrecorded entry whose after is 2.
    const std::uint64_t violations = header().counters.violations;
    const std::uint64_t recorded = std::min<std::uint64_t>(violations, VIOLATION_CAPACITY);
    for (std::uint64_t i = 0; i < recorded; ++i) {
        const ViolationRecord& record = header().violations[i];
        differences.push_back(
            {Kind::Violation, record.tile, record.context, 0, record.access_index, record.word});
    }
    if (violations > recorded) {
        differences.push_back({Kind::Unrecorded, 0, 0, 0, 0, violations - recorded});
    }
    return differences;
}

}  // namespace vek_sim
