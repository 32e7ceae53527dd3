#pragma once

#include <expected>
#include <string_view>

#include "exchange_live_state/arguments.hpp"
#include "exchange_live_state/output_stream.hpp"
#include "exchange_live_state/run_error.hpp"

namespace exchange_live_state {

// Receives each line the run has to tell besides its report (a bracket a killed run left open,
// a record that could not be kept), without its newline.
using TellUser = void (*)(std::string_view line);

// Opens a session on the card named by `arguments` (the device, its lock and its bracket
// record), scans it and releases it again before returning, so the device is closed before any
// error is reported.
[[nodiscard]] std::expected<void, RunError> run(const Arguments& arguments, OutputStream& out,
                                                TellUser tell);

}  // namespace exchange_live_state
