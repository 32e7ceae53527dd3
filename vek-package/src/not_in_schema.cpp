/*
 * Formats NotInSchema, which holds one number, as a sentence naming that value and as
 * NotInSchema(value).
 */
#include "vek_package/not_in_schema.hpp"

#include <fmt/format.h>

namespace vek_package {

std::string NotInSchema::message() const {
    return fmt::format("Enum value or union discriminant {} was not present in the schema.",
                       value_);
}

std::string NotInSchema::debug() const {
    return fmt::format("NotInSchema({})", value_);
}

}  // namespace vek_package
