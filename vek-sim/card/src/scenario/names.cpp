/*
 * Maps errno and signal names to numbers and back, for parsing scenarios and printing reports.
 * Each lookup is a linear scan of a small constant table with an exact, case-sensitive match. A
 * number with no name in the table prints as its decimal value.
 */
#include "vek_sim/names.hpp"

#include <cerrno>
#include <csignal>
#include <string>
#include <utility>

namespace vek_sim {
namespace {

constexpr std::pair<std::string_view, int> ERRNO_NAMES[] = {
    {"EPERM", EPERM},   {"ENOENT", ENOENT},   {"EINTR", EINTR},         {"EIO", EIO},
    {"ENXIO", ENXIO},   {"EBADF", EBADF},     {"EAGAIN", EAGAIN},       {"ENOMEM", ENOMEM},
    {"EACCES", EACCES}, {"EFAULT", EFAULT},   {"EBUSY", EBUSY},         {"EEXIST", EEXIST},
    {"ENODEV", ENODEV}, {"EINVAL", EINVAL},   {"ENFILE", ENFILE},       {"EMFILE", EMFILE},
    {"ENOTTY", ENOTTY}, {"ENOSPC", ENOSPC},   {"EROFS", EROFS},         {"ERANGE", ERANGE},
    {"ENOSYS", ENOSYS}, {"ENOTSUP", ENOTSUP}, {"EOVERFLOW", EOVERFLOW}, {"ETIMEDOUT", ETIMEDOUT},
};

// Every signal with a fixed number (the realtime ones have none).
constexpr std::pair<std::string_view, int> SIGNAL_NAMES[] = {
    {"SIGHUP", SIGHUP},   {"SIGINT", SIGINT},       {"SIGQUIT", SIGQUIT}, {"SIGILL", SIGILL},
    {"SIGTRAP", SIGTRAP}, {"SIGABRT", SIGABRT},     {"SIGBUS", SIGBUS},   {"SIGFPE", SIGFPE},
    {"SIGKILL", SIGKILL}, {"SIGUSR1", SIGUSR1},     {"SIGSEGV", SIGSEGV}, {"SIGUSR2", SIGUSR2},
    {"SIGPIPE", SIGPIPE}, {"SIGALRM", SIGALRM},     {"SIGTERM", SIGTERM}, {"SIGSTKFLT", SIGSTKFLT},
    {"SIGCHLD", SIGCHLD}, {"SIGCONT", SIGCONT},     {"SIGSTOP", SIGSTOP}, {"SIGTSTP", SIGTSTP},
    {"SIGTTIN", SIGTTIN}, {"SIGTTOU", SIGTTOU},     {"SIGURG", SIGURG},   {"SIGXCPU", SIGXCPU},
    {"SIGXFSZ", SIGXFSZ}, {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF}, {"SIGWINCH", SIGWINCH},
    {"SIGIO", SIGIO},     {"SIGPOLL", SIGPOLL},     {"SIGPWR", SIGPWR},   {"SIGSYS", SIGSYS},
};

// The first entry whose name matches is returned, and nullopt is returned if none matches.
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

// When two names share a number, such as SIGIO and SIGPOLL on Linux, the one listed first is
// returned.
template <std::size_t N>
std::string find_name(const std::pair<std::string_view, int> (&table)[N], int value) {
    for (const auto& [entry, number] : table) {
        if (number == value) {
            return std::string(entry);
        }
    }
    // An unknown value falls back to decimal, so 200 gives "200".
    return std::to_string(value);
}

}  // namespace

std::optional<int> errno_from_name(std::string_view name) {
    return find_value(ERRNO_NAMES, name);
}
std::string errno_name(int error) {
    return find_name(ERRNO_NAMES, error);
}
std::optional<int> signal_from_name(std::string_view name) {
    return find_value(SIGNAL_NAMES, name);
}
std::string signal_name(int signal) {
    return find_name(SIGNAL_NAMES, signal);
}

}  // namespace vek_sim
