#include "exchange_live_state/arguments.hpp"

#include <fmt/format.h>

#include <limits>

namespace exchange_live_state {

namespace {

using vek_command::OptionSpec;

// In help-screen order; the enumerators index OPTIONS.
enum Option : std::size_t { DEVICE, TILE, PROGRAM_COUNTER, WORKERS, HELP };
constexpr OptionSpec OPTIONS[] = {
    {"", "device", "DEVICE", "[default: /dev/vek0]", false},
    {"", "tile", "TILE",
     "Logical tiles to inspect. Defaults to every tile with nonzero exchange state or an "
     "exception, plus tiles 0 through 3",
     true},
    {"", "program-counter", "", "Also stop context zero briefly to recover its program counter",
     false},
    {"", "workers", "",
     "Read worker status and operand pointers instead of supervisor exchange registers", false},
    {"h", "help", "", "Print help", false},
};

constexpr vek_command::CommandSpec COMMAND = {
    // Stands in the usage line when the program path gives no usable file name.
    "vek-tests",
    "Read live VEK7N exchange state without resetting the device",
    OPTIONS,
};

// A --tile value: a decimal integer in 0..=65535.
std::expected<std::uint16_t, std::string> parse_tile(std::string_view text) {
    const auto number = vek_command::parse_decimal_i64(text);
    if (!number.has_value()) {
        return std::unexpected(std::string(number.error()));
    }
    if (*number < 0 || *number > std::numeric_limits<std::uint16_t>::max()) {
        return std::unexpected(fmt::format("{} is not in 0..=65535", *number));
    }
    return static_cast<std::uint16_t>(*number);
}

}  // namespace

std::expected<Arguments, ExitRequest> parse_arguments(std::span<const std::string_view> arguments) {
    Arguments result;
    auto parsed = vek_command::parse_command_line(
        COMMAND, arguments,
        [&](std::size_t option, std::string_view value) -> std::expected<void, std::string> {
            switch (option) {
                case DEVICE:
                    result.device = std::string(value);
                    break;
                case TILE: {
                    const auto tile = parse_tile(value);
                    if (!tile.has_value()) {
                        return std::unexpected(
                            vek_command::invalid_value(OPTIONS[TILE], value, tile.error()));
                    }
                    result.tile.push_back(*tile);
                    break;
                }
                case PROGRAM_COUNTER:
                    result.program_counter = true;
                    break;
                case WORKERS:
                    result.workers = true;
                    break;
                default:
                    break;
            }
            return {};
        });
    if (!parsed) {
        return std::unexpected(std::move(parsed.error()));
    }
    return result;
}

Arguments Arguments::parse(int argc, char** argv) {
    auto parsed = parse_arguments(vek_command::argument_list(argc, argv));
    if (!parsed) {
        vek_command::exit_with(parsed.error());
    }
    return std::move(*parsed);
}

}  // namespace exchange_live_state
