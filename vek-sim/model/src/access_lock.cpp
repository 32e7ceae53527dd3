#include "vek_sim/access_lock.hpp"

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
std::atomic<std::uint64_t> cached_identity{0};
std::atomic<bool> forks_watched{false};

void forget_process_id() {
    cached_pid.store(0, std::memory_order_relaxed);
    cached_identity.store(0, std::memory_order_relaxed);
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

struct ProcessStat {
    char state;
    std::uint64_t start_ticks;  // clock ticks after boot
};

// The process's state letter and start time from /proc, or false when there is no such process
// (or no /proc).
bool read_process_stat(std::int32_t pid, ProcessStat& stat) {
    char path[32];
    stat_path(pid, path);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char text[1024];
    const ssize_t length = ::read(fd, text, sizeof text);
    ::close(fd);
    // "PID (COMMAND) STATE PPID ... STARTTIME ...": the command may hold ')', so the last one
    // ends it; the start time is the 20th field after the state.
    ssize_t at = length - 1;
    while (at >= 0 && text[at] != ')') {
        --at;
    }
    if (at < 0 || at + 2 >= length) {
        return false;
    }
    at += 2;
    stat.state = text[at];
    for (int field = 0; field < 19 && at < length; ++at) {
        field += text[at] == ' ' ? 1 : 0;
    }
    stat.start_ticks = 0;
    for (; at < length && text[at] >= '0' && text[at] <= '9'; ++at) {
        stat.start_ticks = stat.start_ticks * 10 + static_cast<std::uint64_t>(text[at] - '0');
    }
    return true;
}

std::uint64_t identity_of(std::int32_t pid, std::uint64_t start_ticks) {
    return static_cast<std::uint32_t>(pid) | (start_ticks << 32);
}

bool has_ended(std::uint64_t holder) {
    const auto pid = static_cast<std::int32_t>(holder & 0xFFFF'FFFFU);
    if (pid <= 0) {
        return true;  // no process holds the lock that way: the word was damaged
    }
    const int saved_errno = errno;
    const bool gone = kill(pid, 0) != 0 && errno == ESRCH;
    errno = saved_errno;
    if (gone) {
        return true;
    }
    ProcessStat stat{};
    if (!read_process_stat(pid, stat)) {
        return false;  // without /proc the pid alone tells
    }
    // A zombie still answers kill(pid, 0); a process that started at another time got the pid
    // after the holder ended. A holder whose start time was not known is taken at its pid.
    const bool other_process = (holder >> 32) != 0 && identity_of(pid, stat.start_ticks) != holder;
    return stat.state == 'Z' || stat.state == 'X' || other_process;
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

std::uint64_t current_process_identity() {
    std::uint64_t identity = cached_identity.load(std::memory_order_relaxed);
    if (identity == 0) {
        const std::int32_t pid = current_process_id();
        ProcessStat stat{};
        identity = identity_of(pid, read_process_stat(pid, stat) ? stat.start_ticks : 0);
        if (forks_watched.load(std::memory_order_acquire)) {
            cached_identity.store(identity, std::memory_order_relaxed);
        }
    }
    return identity;
}

void watch_forks() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (pthread_atfork(nullptr, nullptr, forget_process_id) == 0) {
            forks_watched.store(true, std::memory_order_release);
        }
    });
}

AccessLockHold::AccessLockHold(AccessLock& lock) : lock_(lock) {
    const std::uint64_t self = current_process_identity();
    std::atomic_ref<std::uint64_t> holder(lock_.holder);
    std::uint64_t expected = 0;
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

AccessLockHold::~AccessLockHold() {
    std::atomic_ref<std::uint64_t>(lock_.holder).store(0, std::memory_order_release);
}

}  // namespace vek_sim
