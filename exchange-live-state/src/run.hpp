#pragma once

#include <expected>

#include "exchange_live_state/arguments.hpp"
#include "exchange_live_state/output_stream.hpp"
#include "exchange_live_state/run_error.hpp"

namespace exchange_live_state {

// Opens the card named by `arguments`, scans it and releases it again before returning, so the
// device is closed before any error is reported.
[[nodiscard]] std::expected<void, RunError> run(const Arguments& arguments, OutputStream& out);

}  // namespace exchange_live_state
