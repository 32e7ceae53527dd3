#pragma once

// Values that several kinds of scenario line read alike.

#include <cstdint>
#include <optional>
#include <string_view>

#include "scenario_line.hpp"
#include "value_names.hpp"

namespace vek_sim {

// A context state, 0..3 or its name, at least `first`.
inline std::optional<std::uint8_t> state_value(ScenarioLine& line, std::uint32_t first = 0) {
    const auto state = line.number_or_name("state", STATE_NAMES, first, 3);
    return state ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*state)) : std::nullopt;
}

// `stops` or `does-not-stop`.
inline std::optional<bool> stops_or_not(ScenarioLine& line) {
    constexpr std::string_view CHOICES[] = {"stops", "does-not-stop"};
    const auto index = line.choice(CHOICES);
    return index ? std::optional<bool>(*index == 0) : std::nullopt;
}

// The change, once every value of the line was read; a value that failed to read has already
// recorded its error on the line. Callers read the values into locals first, so that the
// line's words are taken in order (the order of arguments is unspecified).
template <typename Change, typename... Values>
std::optional<Change> change_of(const std::optional<Values>&... values) {
    if (!(values.has_value() && ...)) {
        return std::nullopt;
    }
    return Change{*values...};
}

}  // namespace vek_sim
