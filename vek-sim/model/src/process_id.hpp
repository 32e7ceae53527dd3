#pragma once

#include <cstdint>

namespace vek_sim {

// The calling process's id. Once watch_forks ran, it is asked of the kernel once per process
// (the cache is reset in a child made by fork); before that, at every call. Async-signal-safe.
std::int32_t current_process_id();

// Lets current_process_id cache the id. Not async-signal-safe (it registers a fork handler):
// called when a model is made, never from a signal handler.
void watch_forks();

}  // namespace vek_sim
