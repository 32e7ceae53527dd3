#include "vek_sim/access_lock.hpp"

#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace vek_sim {

void make_access_lock(AccessLock& lock) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&lock.mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    lock.takeovers = 0;
}

AccessLockHold::AccessLockHold(AccessLock& lock) : lock_(lock) {
    const int saved_errno = errno;
    if (pthread_mutex_lock(&lock_.mutex) == EOWNERDEAD) {
        // Its holder ended while it held the lock: the lock is this thread's now, and usable
        // again once marked so.
        pthread_mutex_consistent(&lock_.mutex);
        std::atomic_ref<std::uint32_t>(lock_.takeovers).fetch_add(1, std::memory_order_relaxed);
    }
    errno = saved_errno;
}

AccessLockHold::~AccessLockHold() {
    const int saved_errno = errno;
    pthread_mutex_unlock(&lock_.mutex);
    errno = saved_errno;
}

}  // namespace vek_sim
