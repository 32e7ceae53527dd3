/*
 * Gives the program its trapped windows: mapping one checks the handler and length, installs the
 * SIGSEGV and SIGTRAP handlers under a lock, maps the window with no access so every touch faults
 * into those handlers, and enters it in the window table. Unmapping takes it out of the table
 * before the memory goes.
 */
#include "vek_sim/trapped_window.hpp"

#include <sys/mman.h>

#include <cerrno>
#include <mutex>

#include "access_counters.hpp"
#include "fault_handlers.hpp"
#include "raw_memory.hpp"
#include "signal_chain.hpp"
#include "window_table.hpp"

namespace vek_sim {

namespace {

// Serialises install_handlers, whose check of its installed flag and setting of it are not atomic
// together.
std::mutex install_mutex;

}  // namespace

void* map_trapped_window(std::size_t length, AccessHandler handler) {
    // The peek function may be null; single stepping then starts a store's word from 0.
    if (handler.read == nullptr || handler.write == nullptr || length == 0 ||
        length % TRAPPED_WINDOW_PAGE_SIZE != 0 || length > MAX_TRAPPED_WINDOW_LENGTH) {
        errno = EINVAL;
        return nullptr;
    }
    {
        const std::lock_guard lock(install_mutex);
        if (trap::install_handlers(trap::on_segv, trap::on_trap) != 0) {
            return nullptr;
        }
    }
    void* base = trap::raw_mmap_anonymous(length, PROT_NONE);
    if (base == MAP_FAILED) {
        return nullptr;
    }
    // The table is full: the mapping is released again, so nothing leaks.
    if (!trap::add_window(reinterpret_cast<std::uintptr_t>(base), length, handler)) {
        trap::raw_munmap(base, length);
        errno = ENOMEM;
        return nullptr;
    }
    return base;
}

int unmap_trapped_window(void* base) {
    // Out of the table first, so that the address is never a window while something else
    // may already be mapped there.
    const std::size_t length = trap::remove_window(reinterpret_cast<std::uintptr_t>(base));
    if (length == 0) {
        errno = EINVAL;
        return -1;
    }
    return trap::raw_munmap(base, length);
}

bool is_trapped_window(const void* address, std::size_t length) {
    return trap::any_window_overlaps(reinterpret_cast<std::uintptr_t>(address), length);
}

TrapCounters trap_counters() {
    // Each counter is loaded on its own, so the pair may not match one instant.
    return TrapCounters{trap::decoded_accesses.load(std::memory_order_relaxed),
                        trap::single_stepped_accesses.load(std::memory_order_relaxed)};
}

}  // namespace vek_sim
