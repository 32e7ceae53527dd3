#pragma once

namespace vek_session {

// Opens /dev/null on each of standard input, output and error that is closed (reading for 0,
// writing for 1 and 2), so that no descriptor the run opens later, the device's least of all,
// can take their place. First thing in main.
void open_closed_standard_descriptors() noexcept;

}  // namespace vek_session
