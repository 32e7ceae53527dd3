/*
 * Gives the process id through a cache that is used only once watch_forks has registered a fork
 * handler; that handler, forget_process_id, runs in each forked child and zeroes the cache, so the
 * child's next call asks getpid again.
 */
#include "process_id.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace vek_sim {
namespace {

std::atomic<std::int32_t> cached_pid{0};
std::atomic<bool> forks_watched{false};

void forget_process_id() {
    cached_pid.store(0, std::memory_order_relaxed);
}

}  // namespace

std::int32_t current_process_id() {
    std::int32_t pid = cached_pid.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = static_cast<std::int32_t>(getpid());
        // Without the fork handler a cached id would pass into a forked child unchanged, so the id
        // is stored only after forks_watched has been set.
        if (forks_watched.load(std::memory_order_acquire)) {
            cached_pid.store(pid, std::memory_order_relaxed);
        }
    }
    return pid;
}

void watch_forks() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (pthread_atfork(nullptr, nullptr, forget_process_id) == 0) {
            forks_watched.store(true, std::memory_order_release);
        }
    });
}

}  // namespace vek_sim
