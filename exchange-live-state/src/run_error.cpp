#include "exchange_live_state/run_error.hpp"

#include <fmt/format.h>

namespace exchange_live_state {

std::string ContextError::debug() const {
    return fmt::format("Context {{ message: {}, cause: {} }}", vek_error::quoted(message_),
                       cause_.debug());
}

}  // namespace exchange_live_state
