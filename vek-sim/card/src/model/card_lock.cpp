#include "vek_sim/card_lock.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "process_id.hpp"

namespace vek_sim {
namespace {

// A holder keeps the lock for one access (well under a microsecond), so a waiter spins a little
// before it sleeps; a holder that was descheduled or stopped is waited for in sleeps.
constexpr int SPINS_BEFORE_SLEEP = 200;
constexpr long SLEEP_NS = 20'000;
// Rounds of spinning and sleeping between two checks that the holder still lives (a few ms).
constexpr unsigned ROUNDS_PER_LIVENESS_CHECK = 128;

std::atomic<std::int32_t> cached_pid{0};
std::atomic<bool> forks_watched{false};

void forget_process_id() {
    cached_pid.store(0, std::memory_order_relaxed);
}

// "/proc/PID/stat" without the formatted output functions, which are not async-signal-safe.
void stat_path(std::int32_t pid, char (&path)[32]) {
    char digits[12];
    int count = 0;
    auto value = static_cast<std::uint32_t>(pid);
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    const char prefix[] = "/proc/";
    int at = 0;
    for (const char c : prefix) {
        if (c != '\0') {
            path[at++] = c;
        }
    }
    while (count > 0) {
        path[at++] = digits[--count];
    }
    for (const char c : "/stat") {
        path[at++] = c;  // the terminating NUL included
    }
}

// A zombie still answers kill(pid, 0): its state letter in /proc tells it has ended.
bool is_zombie(std::int32_t pid) {
    char path[32];
    stat_path(pid, path);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char text[512];
    const ssize_t length = ::read(fd, text, sizeof text);
    ::close(fd);
    // "PID (COMMAND) STATE ...": the command may hold ')', so the last one ends it.
    for (ssize_t i = length - 1; i >= 0; --i) {
        if (text[i] == ')') {
            const char state = i + 2 < length ? text[i + 2] : '?';
            return state == 'Z' || state == 'X';
        }
    }
    return false;
}

bool has_ended(std::int32_t pid) {
    if (pid <= 0) {
        return true;  // no process holds the lock that way: the word was damaged
    }
    const int saved_errno = errno;
    const bool ended = (kill(pid, 0) != 0 && errno == ESRCH) || is_zombie(pid);
    errno = saved_errno;
    return ended;
}

void pause_cpu() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

void sleep_briefly() {
    const timespec step{0, SLEEP_NS};
    nanosleep(&step, nullptr);
}

}  // namespace

std::int32_t current_process_id() {
    std::int32_t pid = cached_pid.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = static_cast<std::int32_t>(getpid());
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

CardLockHold::CardLockHold(CardLock& lock) : lock_(lock) {
    const std::int32_t self = current_process_id();
    std::atomic_ref<std::int32_t> holder(lock_.holder);
    std::int32_t expected = 0;
    if (holder.compare_exchange_strong(expected, self, std::memory_order_acquire)) {
        return;
    }
    for (unsigned round = 1;; ++round) {
        for (int spin = 0; spin < SPINS_BEFORE_SLEEP; ++spin) {
            if (holder.load(std::memory_order_relaxed) == 0) {
                break;
            }
            pause_cpu();
        }
        expected = 0;
        if (holder.compare_exchange_strong(expected, self, std::memory_order_acquire)) {
            return;
        }
        if (round % ROUNDS_PER_LIVENESS_CHECK == 0 && has_ended(expected) &&
            holder.compare_exchange_strong(expected, self, std::memory_order_acquire)) {
            std::atomic_ref<std::uint32_t>(lock_.takeovers).fetch_add(1, std::memory_order_relaxed);
            return;
        }
        sleep_briefly();
    }
}

CardLockHold::~CardLockHold() {
    std::atomic_ref<std::int32_t>(lock_.holder).store(0, std::memory_order_release);
}

}  // namespace vek_sim
