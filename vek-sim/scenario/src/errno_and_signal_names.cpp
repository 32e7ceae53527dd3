/*
 * Converts errno values and signals to and from the names that scenarios and reports use. Two
 * fixed tables are searched linearly in both directions. Plain signal numbers and the real-time
 * signals, whose numbers are only known at run time, are parsed separately before the table is
 * consulted. When looking up by value, the first table entry with that value wins, so the order of
 * entries decides which alias gets printed.
 */
#include "vek_sim/errno_and_signal_names.hpp"

#include <cerrno>
#include <csignal>
#include <string>
#include <utility>

namespace vek_sim {
namespace {

// find_name returns the first entry holding a value, so if two names here shared a value, only the
// earlier one would ever be printed.
constexpr std::pair<std::string_view, int> ERRNO_NAMES[] = {
    {"EPERM", EPERM},   {"ENOENT", ENOENT},   {"EINTR", EINTR},         {"EIO", EIO},
    {"ENXIO", ENXIO},   {"EBADF", EBADF},     {"EAGAIN", EAGAIN},       {"ENOMEM", ENOMEM},
    {"EACCES", EACCES}, {"EFAULT", EFAULT},   {"EBUSY", EBUSY},         {"EEXIST", EEXIST},
    {"ENODEV", ENODEV}, {"EINVAL", EINVAL},   {"ENFILE", ENFILE},       {"EMFILE", EMFILE},
    {"ENOTTY", ENOTTY}, {"ENOSPC", ENOSPC},   {"EROFS", EROFS},         {"ERANGE", ERANGE},
    {"ENOSYS", ENOSYS}, {"ENOTSUP", ENOTSUP}, {"EOVERFLOW", EOVERFLOW}, {"ETIMEDOUT", ETIMEDOUT},
};

// Every signal a process can receive, aliases after the name reports use. The real-time
// signals are written SIGRTMIN+N or SIGRTMAX-N, as their numbers are known only at run time.
constexpr std::pair<std::string_view, int> SIGNAL_NAMES[] = {
    {"SIGHUP", SIGHUP},   {"SIGINT", SIGINT},       {"SIGQUIT", SIGQUIT}, {"SIGILL", SIGILL},
    {"SIGTRAP", SIGTRAP}, {"SIGABRT", SIGABRT},     {"SIGBUS", SIGBUS},   {"SIGFPE", SIGFPE},
    {"SIGKILL", SIGKILL}, {"SIGUSR1", SIGUSR1},     {"SIGSEGV", SIGSEGV}, {"SIGUSR2", SIGUSR2},
    {"SIGPIPE", SIGPIPE}, {"SIGALRM", SIGALRM},     {"SIGTERM", SIGTERM}, {"SIGSTKFLT", SIGSTKFLT},
    {"SIGCHLD", SIGCHLD}, {"SIGCONT", SIGCONT},     {"SIGSTOP", SIGSTOP}, {"SIGTSTP", SIGTSTP},
    {"SIGTTIN", SIGTTIN}, {"SIGTTOU", SIGTTOU},     {"SIGURG", SIGURG},   {"SIGXCPU", SIGXCPU},
    {"SIGXFSZ", SIGXFSZ}, {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF}, {"SIGWINCH", SIGWINCH},
    {"SIGIO", SIGIO},     {"SIGPWR", SIGPWR},       {"SIGSYS", SIGSYS},   {"SIGIOT", SIGIOT},
    {"SIGPOLL", SIGPOLL}, {"SIGCLD", SIGCHLD},
};

// A non-empty run of decimal digits, at most 9 of them.
std::optional<int> small_number(std::string_view text) {
    // Capping the input at 9 digits keeps the value at or below 999999999, which is below INT_MAX,
    // so the accumulation below cannot overflow. An empty text is not a number.
    if (text.empty() || text.size() > 9) {
        return std::nullopt;
    }
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// SIGRTMIN, SIGRTMIN+N, SIGRTMAX, SIGRTMAX-N within the real-time range.
std::optional<int> real_time_signal(std::string_view name) {
    // direction is +1 for SIGRTMIN and -1 for SIGRTMAX. The sign written after the name must match
    // it, so "SIGRTMIN-1" and "SIGRTMAX+1" are rejected.
    int base = 0;
    int direction = 0;
    if (name.starts_with("SIGRTMIN")) {
        base = SIGRTMIN;
        direction = 1;
    } else if (name.starts_with("SIGRTMAX")) {
        base = SIGRTMAX;
        direction = -1;
    } else {
        return std::nullopt;
    }
    // 8 is the length of both "SIGRTMIN" and "SIGRTMAX". A name such as "SIGRTMINX" fails the sign
    // check below.
    std::string_view rest = name.substr(8);
    if (rest.empty()) {
        return base;
    }
    if (rest.front() != (direction > 0 ? '+' : '-')) {
        return std::nullopt;
    }
    const auto step = small_number(rest.substr(1));
    // The offset may not exceed the width of the range. With SIGRTMIN 34 and SIGRTMAX 64,
    // "SIGRTMAX-30" gives 34, while "SIGRTMAX-31" is rejected.
    if (!step || *step > SIGRTMAX - SIGRTMIN) {
        return std::nullopt;
    }
    return base + direction * *step;
}

// This is an exact, case-sensitive match, so "sigint" finds nothing.
template <std::size_t N>
std::optional<int> find_value(const std::pair<std::string_view, int> (&table)[N],
                              std::string_view name) {
    for (const auto& [entry, value] : table) {
        if (entry == name) {
            return value;
        }
    }
    return std::nullopt;
}

// The first entry wins: SIGCLD shares SIGCHLD's value but comes later, so the output is "SIGCHLD".
// An unlisted value comes back in decimal; for example, errno 200 gives "200".
template <std::size_t N>
std::string find_name(const std::pair<std::string_view, int> (&table)[N], int value) {
    for (const auto& [entry, number] : table) {
        if (number == value) {
            return std::string(entry);
        }
    }
    return std::to_string(value);
}

// Names are returned in table order, aliases included.
template <std::size_t N>
std::vector<std::string_view> names_of(const std::pair<std::string_view, int> (&table)[N]) {
    std::vector<std::string_view> names;
    for (const auto& entry : table) {
        names.push_back(entry.first);
    }
    return names;
}

}  // namespace

std::optional<int> errno_from_name(std::string_view name) {
    return find_value(ERRNO_NAMES, name);
}
std::string errno_name(int error) {
    return find_name(ERRNO_NAMES, error);
}
std::optional<int> signal_from_name(std::string_view name) {
    // An all-digit name is taken only as a number and never looked up further. "0" and numbers
    // above SIGRTMAX give nothing.
    if (const auto number = small_number(name)) {
        return *number >= 1 && *number <= SIGRTMAX ? number : std::nullopt;
    }
    if (const auto real_time = real_time_signal(name)) {
        return real_time;
    }
    return find_value(SIGNAL_NAMES, name);
}
std::string signal_name(int signal) {
    // Every real-time signal, SIGRTMAX included, is written from SIGRTMIN, and signal_from_name
    // reads each of these forms back.
    if (signal >= SIGRTMIN && signal <= SIGRTMAX) {
        return signal == SIGRTMIN ? std::string("SIGRTMIN")
                                  : "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
    }
    return find_name(SIGNAL_NAMES, signal);
}

std::vector<std::string_view> errno_names() {
    return names_of(ERRNO_NAMES);
}
std::vector<std::string_view> signal_names() {
    return names_of(SIGNAL_NAMES);
}

}  // namespace vek_sim
