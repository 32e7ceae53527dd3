/*
 * Turns the command line into an Arguments value by handing the shared vek_command parser a fixed
 * option table and a callback. The parser walks the arguments and calls the callback once for each
 * recognised option it meets, passing that option's index in OPTIONS and its value text. The
 * callback fills one Arguments captured by reference. A help request or a usage error comes back
 * as an ExitRequest instead.
 */
#include "exchange_live_state/arguments.hpp"

#include <limits>

namespace exchange_live_state {

namespace {

using vek_command::OptionSpec;

// In help-screen order; the enumerators index OPTIONS.
enum Option : std::size_t { DEVICE, TILE, PROGRAM_COUNTER, WORKERS };
// Of the options spelled out here, only --tile has its last field set to true, so each --tile
// occurrence appends another tile.
constexpr OptionSpec OPTIONS[] = {
    vek_command::DEVICE_OPTION,
    {"", "tile", "TILE",
     "Logical tiles to inspect. Defaults to every tile with nonzero exchange state or an "
     "exception, plus tiles 0 through 3",
     true},
    {"", "program-counter", "", "Also stop context zero briefly to recover its program counter",
     false},
    {"", "workers", "",
     "Read worker status and operand pointers instead of supervisor exchange registers", false},
    vek_command::HELP_OPTION,
};

constexpr vek_command::CommandSpec COMMAND = {
    // Stands in the usage line when the program path gives no usable file name.
    "vek-tests",
    "Read live VEK7N exchange state without resetting the device",
    OPTIONS,
};

}  // namespace

std::expected<Arguments, ExitRequest> parse_arguments(std::span<const std::string_view> arguments,
                                                      std::size_t help_width) {
    Arguments result;
    auto parsed = vek_command::parse_command_line(
        COMMAND, arguments,
        [&](std::size_t option, std::string_view value) -> std::expected<void, std::string> {
            switch (option) {
                case DEVICE:
                    result.device = std::string(value);
                    break;
                case TILE: {
                    // The range 0..65535 matches the uint16_t element type, so the cast below
                    // cannot truncate. Non-decimal or out-of-range text returns the helper's
                    // error, which the callers receive as a usage error.
                    const auto tile = vek_command::decimal_option(
                        OPTIONS[TILE], value, 0, std::numeric_limits<std::uint16_t>::max());
                    if (!tile) {
                        return std::unexpected(tile.error());
                    }
                    result.tile.push_back(static_cast<std::uint16_t>(*tile));
                    break;
                }
                case PROGRAM_COUNTER:
                    result.program_counter = true;
                    break;
                case WORKERS:
                    result.workers = true;
                    break;
                // HELP and any other index set nothing here; a help request reaches the caller as
                // an ExitRequest from the parser.
                default:
                    break;
            }
            return {};
        },
        help_width);
    if (!parsed) {
        return std::unexpected(std::move(parsed.error()));
    }
    return result;
}

}  // namespace exchange_live_state
