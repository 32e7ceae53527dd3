#pragma once

#include <expected>

#include "exchange_live_state/arguments.hpp"
#include "exchange_live_state/run_error.hpp"
#include "vek_command/card_session.hpp"
#include "vek_command/output_stream.hpp"

namespace exchange_live_state {

// Opens a session on the card named by `arguments` (the device, its lock and its bracket
// record), tells its notices, scans the card and releases it again before returning, so the
// device is closed before any error is reported.
[[nodiscard]] std::expected<void, RunError> run(const Arguments& arguments,
                                                vek_command::OutputStream& out,
                                                vek_command::TellUser tell);

}  // namespace exchange_live_state
