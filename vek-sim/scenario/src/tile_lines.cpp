/*
 * Parses what follows `tile` and stores one TileSetting per line, to be checked against the tile
 * count once all lines are read. parse_tile reads an optional `logical`, a tile range and a
 * keyword from TILE_WORDS; `context` goes on to read a context range and a keyword from
 * CONTEXT_WORDS. Each keyword's parser reads its values into locals in line order and records
 * range or bit problems on the line. It then builds its change with change_of, which yields
 * nothing if any value failed. The setting is kept only when the line finishes with no words left
 * and a change was built.
 */
#include "tile_lines.hpp"

#include <fmt/format.h>

#include "scenario_values.hpp"
#include "vek_sim/tile_numbers.hpp"

namespace vek_sim {
namespace {

// Ten minutes in milliseconds; `stall` accepts 1 up to this.
constexpr std::uint32_t MAX_STALL_MS = 600'000;
// A `status-bits` line may not set these bits, since context states and `receive-error` lines
// supply them.
constexpr std::uint32_t RESERVED_STATUS_BITS = STATUS_STATE_MASK | STATUS_RECEIVE_ERROR_MASK;

// What follows `tile T context C`.
struct ContextWord {
    std::string_view word;
    // The keyword is passed along so that one parser can serve several keywords, as special_value
    // does.
    std::optional<ContextChange> (*parse)(ScenarioLine& line, std::string_view word);
};

// `special R V` reads a register index below SPECIAL_REGISTERS and then a value. `pc V` and
// `status-word V` fix the register and read only the value. Any word other than `special` or `pc`
// selects SPECIAL_STATUS, so this parser must be listed only under those three words.
std::optional<ContextChange> special_value(ScenarioLine& line, std::string_view word) {
    if (word == "special") {
        const auto reg = line.number("special register", 0, SPECIAL_REGISTERS - 1);
        const auto value = line.number("value");
        return change_of<SpecialRegisterValue>(reg, value);
    }
    const std::uint32_t reg = word == "pc" ? SPECIAL_PROGRAM_COUNTER : SPECIAL_STATUS;
    return change_of<SpecialRegisterValue>(std::optional(reg), line.number("value"));
}

constexpr ContextWord CONTEXT_WORDS[] = {
    {"state",
     [](ScenarioLine& line, std::string_view) {
         // The inner change_of builds the specific change and the outer one wraps it as a
         // ContextChange. Both yield nothing when state_value failed.
         return change_of<ContextChange>(change_of<ContextState>(state_value(line)));
     }},
    {"m",
     [](ScenarioLine& line, std::string_view) {
         const auto reg = line.number("M register", 0, M_REGISTERS - 1);
         const auto value = line.number("value");
         return change_of<ContextChange>(change_of<MRegisterValue>(reg, value));
     }},
    {"special", special_value},
    {"pc", special_value},
    {"status-word", special_value},
    {"exception",
     [](ScenarioLine& line, std::string_view) {
         const auto code = line.number_or_name("exception code", EXCEPTION_NAMES, 0, 15);
         return change_of<ContextChange>(change_of<ExceptionCode>(code));
     }},
    {"stop-delay",
     [](ScenarioLine& line, std::string_view) {
         return change_of<ContextChange>(change_of<StopDelay>(line.number("stop delay")));
     }},
    {"never-stops",
     [](ScenarioLine&, std::string_view) { return std::optional<ContextChange>(NeverStops{}); }},
    {"inactive",
     [](ScenarioLine& line, std::string_view) {
         return change_of<ContextChange>(change_of<InactiveStops>(stops_or_not(line)));
     }},
    {"break-state",
     [](ScenarioLine& line, std::string_view) {
         // As with `default break-state`, only states from STATE_STOPPED up to 3 are accepted.
         return change_of<ContextChange>(change_of<BreakState>(state_value(line, STATE_STOPPED)));
     }},
    {"pc-step",
     [](ScenarioLine& line, std::string_view) {
         return change_of<ContextChange>(change_of<PcStep>(line.number("program counter step")));
     }},
    {"stuck",
     [](ScenarioLine&, std::string_view) { return std::optional<ContextChange>(PcStep{0}); }},
};

// What follows `tile T`.
struct TileWord {
    std::string_view word;
    std::optional<TileChange> (*parse)(ScenarioLine& line);
};

std::optional<TileChange> parse_context(ScenarioLine& line) {
    // Example: `tile 3 context 1..2 pc 0x40` sets contexts 1 and 2, and a single number N gives
    // the range N..N.
    const auto contexts = line.range("context number", 0, CONTEXTS_PER_TILE - 1);
    if (!contexts) {
        return std::nullopt;
    }
    const ContextWord* setting = line.keyword("context setting", CONTEXT_WORDS);
    if (!setting) {
        return std::nullopt;
    }
    auto change = setting->parse(line, setting->word);
    if (!change) {
        return std::nullopt;
    }
    return ContextSetting{contexts->first, contexts->last, std::move(*change)};
}

std::optional<TileChange> parse_status_bits(ScenarioLine& line) {
    const auto bits = line.number("status bits");
    // After a reserved-bit error the change is still returned. parse_tile then stores nothing,
    // because finish fails once the line holds an error.
    if (bits && (*bits & RESERVED_STATUS_BITS)) {
        line.fail(fmt::format("status bits {:#x} overlap the context states or the receive error",
                              *bits));
    }
    return change_of<StatusBits>(bits);
}

std::optional<TileChange> parse_plain_register(ScenarioLine& line) {
    const auto reg = line.number("debug register", 0, DEBUG_REGISTERS_PER_TILE - 1);
    // This form can set only a register for which debug_register_name is empty; named registers
    // are refused.
    if (reg && !debug_register_name(*reg).empty()) {
        line.fail(fmt::format("debug register {} is not a plain storage register", *reg));
    }
    const auto value = line.number("value");
    return change_of<PlainRegister>(reg, value);
}

std::optional<TileChange> parse_busy(ScenarioLine& line) {
    // Reads `busy forever [value V]` or `busy N [value V]`. With `forever`, no count is read, and
    // 0 only fills the slot. The busy value defaults to INSTRUCTION_BUSY alone and, if given, must
    // include that bit.
    const bool forever = line.accept("forever");
    const auto reads = forever ? std::optional(0u) : line.number("busy read count");
    std::optional<std::uint32_t> value = INSTRUCTION_BUSY;
    if (line.accept("value")) {
        value = line.number("busy value");
        if (value && !(*value & INSTRUCTION_BUSY)) {
            line.fail(fmt::format("busy value {:#x} does not have bit 3 set", *value));
        }
    }
    if (forever) {
        return change_of<BusyForever>(value);
    }
    return change_of<BusyReads>(reads, value);
}

std::optional<TileChange> parse_fail_instruction(ScenarioLine& line) {
    // Reads `fail-instruction N status S`, with N counted from 1. S must lack the busy bit and
    // have at least one bit of INSTRUCTION_FAILURE_MASK. A violation is recorded on the line, but
    // the change is still returned; the line's error keeps it from being stored.
    const auto nth = line.number("instruction number", 1);
    line.expect("status");
    const auto status = line.number("failure status");
    if (!nth || !status) {
        return std::nullopt;
    }
    if (*status & INSTRUCTION_BUSY) {
        line.fail(fmt::format("failure status {:#x} has bit 3 (busy) set", *status));
    } else if (!(*status & INSTRUCTION_FAILURE_MASK)) {
        line.fail(fmt::format("failure status {:#x} has none of bits 2..0 set", *status));
    }
    return FailInstruction{*nth, *status};
}

std::optional<TileChange> parse_completion_status(ScenarioLine& line) {
    const auto status = line.number("completion status");
    // A completion status may carry none of the busy or failure bits, or it is rejected.
    if (status && (*status & (INSTRUCTION_BUSY | INSTRUCTION_FAILURE_MASK))) {
        line.fail(fmt::format("completion status {:#x} has some of bits 3..0 set", *status));
    }
    return change_of<CompletionStatus>(status);
}

std::optional<TileChange> parse_stall(ScenarioLine& line) {
    constexpr std::string_view REGISTERS[] = {"status", "instruction-status"};
    // Index 0 is `status` and index 1 is `instruction-status`. The choice is tested first because
    // the later values are read the same way for both.
    const auto which = line.choice(REGISTERS);
    if (!which) {
        return std::nullopt;
    }
    const auto nth = line.number("read number", 1);
    const auto ms = line.number("stall milliseconds", 1, MAX_STALL_MS);
    // Stall is built once and then wrapped in the change for the chosen register. Nothing is
    // stored if the read number (from 1) or the milliseconds (1..600000) failed.
    const auto stall = change_of<Stall>(nth, ms);
    if (*which == 0) {
        return change_of<StatusStall>(stall);
    }
    return change_of<InstructionStatusStall>(stall);
}

constexpr TileWord TILE_WORDS[] = {
    {"context", parse_context},
    {"run-break",
     [](ScenarioLine& line) {
         return change_of<TileChange>(change_of<RunBreakMask>(line.number("run-break mask")));
     }},
    {"receive-error",
     [](ScenarioLine& line) {
         const auto error = line.number_or_name("receive error", RECEIVE_ERROR_NAMES, 0, 7);
         return change_of<TileChange>(change_of<ReceiveError>(error));
     }},
    {"exchange",
     [](ScenarioLine& line) {
         const auto dcount = line.number("incoming dcount");
         const auto control = line.number("exchange control");
         return change_of<TileChange>(change_of<ExchangeWords>(dcount, control));
     }},
    {"status-bits", parse_status_bits},
    {"data",
     [](ScenarioLine& line) {
         return change_of<TileChange>(change_of<DebugData>(line.number("value")));
     }},
    {"register", parse_plain_register},
    {"busy", parse_busy},
    {"fail-instruction", parse_fail_instruction},
    {"completion-status", parse_completion_status},
    {"stall", parse_stall},
};

}  // namespace

// A logical tile is mapped through q720_physical_tile; a physical number is returned unchanged.
std::uint32_t physical_tile(const TileSetting& setting, std::uint32_t number) {
    return setting.logical ? q720_physical_tile(number) : number;
}

void parse_tile(ScenarioLine& line, Scenario& scenario) {
    // Logical numbers are bounded by Q720_TILE_COUNT and physical ones by MAX_TILES. The
    // scenario's actual tile count is checked later, by check_tiles_below_count.
    const bool logical = line.accept("logical");
    const auto tiles = logical ? line.range("logical tile number", 0, Q720_TILE_COUNT - 1)
                               : line.range("tile number", 0, MAX_TILES - 1);
    if (!tiles) {
        return;
    }
    const TileWord* setting = line.keyword("tile setting", TILE_WORDS);
    if (!setting) {
        return;
    }
    auto change = setting->parse(line);
    // finish runs here as well as in parse_line, so nothing is pushed when words are left over or
    // an earlier read failed.
    if (line.finish() && change) {
        scenario.tiles.push_back(
            TileSetting{line.number(), tiles->first, tiles->last, logical, std::move(*change)});
    }
}

// A physical range is checked by its last tile, the highest one since the range keeps first <=
// last. Each logical tile is mapped and checked on its own, and the first one at or above the
// count is reported with both its numbers.
std::optional<ScenarioError> check_tiles_below_count(const Scenario& scenario) {
    for (const TileSetting& setting : scenario.tiles) {
        if (!setting.logical) {
            if (setting.last_tile >= scenario.tile_count) {
                return ScenarioError{setting.line,
                                     fmt::format("tile {} is not below the tile count {}",
                                                 setting.last_tile, scenario.tile_count)};
            }
            continue;
        }
        for (std::uint32_t logical = setting.first_tile; logical <= setting.last_tile; ++logical) {
            const std::uint32_t physical = q720_physical_tile(logical);
            if (physical >= scenario.tile_count) {
                return ScenarioError{
                    setting.line,
                    fmt::format("logical tile {} (physical {}) is not below the tile count {}",
                                logical, physical, scenario.tile_count)};
            }
        }
    }
    return std::nullopt;
}

}  // namespace vek_sim
