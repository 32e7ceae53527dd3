#pragma once

// The tool's options as the parser, the help screen and the suggestions for mistyped options
// all read them.

#include <fmt/format.h>

#include <iterator>
#include <string>
#include <string_view>

namespace exchange_live_state {

// Stands in the usage line when the program path gives no usable file name.
inline constexpr std::string_view COMMAND_NAME = "vek-tests";
inline constexpr std::string_view ABOUT =
    "Read live VEK7N exchange state without resetting the device";

enum class OptionId { Device, Tile, ProgramCounter, Workers, Help };

struct OptionSpec {
    OptionId id;
    std::string_view short_name;  // empty when the option has no single-letter form
    std::string_view long_name;
    std::string_view value_name;  // empty for a switch
    std::string_view help;
    bool repeatable;
};

// In help-screen order.
inline constexpr OptionSpec OPTIONS[] = {
    {OptionId::Device, "", "device", "DEVICE", "[default: /dev/vek0]", false},
    {OptionId::Tile, "", "tile", "TILE",
     "Logical tiles to inspect. Defaults to every tile with nonzero exchange state or an "
     "exception, plus tiles 0 through 3",
     true},
    {OptionId::ProgramCounter, "", "program-counter", "",
     "Also stop context zero briefly to recover its program counter", false},
    {OptionId::Workers, "", "workers", "",
     "Read worker status and operand pointers instead of supervisor exchange registers", false},
    {OptionId::Help, "h", "help", "", "Print help", false},
};
inline constexpr std::size_t OPTION_COUNT = std::size(OPTIONS);

// The option as the help screen and the diagnostics show it: "--tile <TILE>" or "--workers".
inline std::string shown(const OptionSpec& option) {
    if (option.value_name.empty()) {
        return fmt::format("--{}", option.long_name);
    }
    return fmt::format("--{} <{}>", option.long_name, option.value_name);
}

}  // namespace exchange_live_state
