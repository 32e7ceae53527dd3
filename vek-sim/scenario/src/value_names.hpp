#pragma once

// Names that a scenario may write instead of a number, as the tool prints them: context states,
// exceptions (bits 7..4 of a status word) and exchange receive errors. The simulated card keeps
// its own table, apart from the driver's, like its register map.

#include <cstdint>
#include <span>
#include <string_view>

namespace vek_sim {

struct NamedValue {
    std::string_view name;
    std::uint32_t value;
};

struct ValueNames {
    std::string_view what;  // for "unknown exception 'X'"
    std::span<const NamedValue> names;
};

inline constexpr NamedValue STATE_NAME_TABLE[] = {
    {"inactive", 0},
    {"running", 1},
    {"stopped", 2},
    {"stopped-3", 3},  // the card's second stopped state; readers treat it as stopped
};

inline constexpr NamedValue EXCEPTION_NAME_TABLE[] = {
    {"None", 0},
    {"RetirementBreak", 1},
    {"PatchedBreak0", 2},
    {"PatchedBreak1", 3},
    {"BreakOnSync", 4},
    {"FloatingPoint", 5},
    {"MemoryConflict", 6},
    {"InvalidExchangeConfiguration", 7},
    {"InvalidMemoryAddress", 8},
    {"InvalidOperand", 9},
    {"InvalidProgramCounter", 10},
    {"DataBreak", 11},
    {"InvalidInstruction", 12},
    {"ExchangeError", 13},
    {"MemoryError", 14},
    {"InstructionBreak", 15},
};

inline constexpr NamedValue RECEIVE_ERROR_NAME_TABLE[] = {
    {"None", 0},    {"InstructionClash", 1}, {"InstructionFetchClash", 2}, {"Address", 3},
    {"Workers", 4}, {"DataBreak", 5},        {"Configuration", 6},         {"Modification", 7},
};

inline constexpr ValueNames STATE_NAMES{"state", STATE_NAME_TABLE};
inline constexpr ValueNames EXCEPTION_NAMES{"exception", EXCEPTION_NAME_TABLE};
inline constexpr ValueNames RECEIVE_ERROR_NAMES{"receive error", RECEIVE_ERROR_NAME_TABLE};

}  // namespace vek_sim
