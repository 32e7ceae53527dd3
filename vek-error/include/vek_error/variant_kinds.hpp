#pragma once

#include <cstddef>
#include <utility>
#include <variant>

namespace vek_error {

// An error with data per kind holds a std::variant of one struct per kind, and each struct names
// its kind as `KIND`. This is true when alternative I names the kind whose value is I, for every
// alternative: then kind() is the variant's index, and an alternative moved or added out of step
// with the enumeration fails the error's static_assert instead of naming the wrong kind.
template <class Kind, class Variant>
[[nodiscard]] consteval bool alternatives_follow_kinds() {
    return []<std::size_t... Index>(std::index_sequence<Index...>) {
        return ((std::variant_alternative_t<Index, Variant>::KIND == static_cast<Kind>(Index)) &&
                ...);
    }
    (std::make_index_sequence<std::variant_size_v<Variant>>{});
}

}  // namespace vek_error
