// The names of the decoded tile state values (tile_state.hpp).

#include <array>

#include "vek_driver/tile_state.hpp"

namespace vek_driver {

// Indexes the table by value_, so the entries must stay in numeric order: for example 5 is
// FloatingPoint and 15 is InstructionBreak.
std::string_view TileException::name() const noexcept {
    static constexpr std::array<std::string_view, 16> names = {
        "None",
        "RetirementBreak",
        "PatchedBreak0",
        "PatchedBreak1",
        "BreakOnSync",
        "FloatingPoint",
        "MemoryConflict",
        "InvalidExchangeConfiguration",
        "InvalidMemoryAddress",
        "InvalidOperand",
        "InvalidProgramCounter",
        "DataBreak",
        "InvalidInstruction",
        "ExchangeError",
        "MemoryError",
        "InstructionBreak",
    };
    return names[value_];
}

// Same lookup over eight entries; for example 4 gives "Workers".
std::string_view TileExchangeReceiveError::name() const noexcept {
    static constexpr std::array<std::string_view, 8> names = {
        "None",    "InstructionClash", "InstructionFetchClash", "Address",
        "Workers", "DataBreak",        "Configuration",         "Modification",
    };
    return names[value_];
}

}  // namespace vek_driver
