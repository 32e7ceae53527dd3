// Compile-time cases: this file builds only when the check accepts alternatives in the order of
// their kinds and rejects them in any other.

#include <variant>

#include "vek_error/variant_kinds.hpp"

namespace {

enum class Kind { First, Second, Third };

struct First {
    static constexpr Kind KIND = Kind::First;
};
struct Second {
    static constexpr Kind KIND = Kind::Second;
    int value;
};
struct Third {
    static constexpr Kind KIND = Kind::Third;
};

using vek_error::alternatives_follow_kinds;

static_assert(alternatives_follow_kinds<Kind, std::variant<First, Second, Third>>());
static_assert(alternatives_follow_kinds<Kind, std::variant<First, Second>>());
static_assert(!alternatives_follow_kinds<Kind, std::variant<Second, First, Third>>());
static_assert(!alternatives_follow_kinds<Kind, std::variant<First, Third>>());
static_assert(!alternatives_follow_kinds<Kind, std::variant<First, First, Third>>());

}  // namespace
