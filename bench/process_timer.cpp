// Times whole runs of a command: the wall time from spawning it to reaping it, on the monotonic
// clock, and the CPU time it used (user and system), with its standard output going to
// /dev/null. One untimed run first warms the page cache. Prints "MEDIAN MIN MAX CPU_MEDIAN" in
// milliseconds; a run that does not exit 0 fails the measurement, since its time would not be a
// scan's. The CPU time is the figure to compare when other work shares the machine.
//
//   vek_bench_time RUNS -- COMMAND [ARGS...]

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct RunTimes {
    Clock::duration wall;
    std::chrono::microseconds cpu;
};

std::expected<RunTimes, std::string> timed_run(char* const* argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const Clock::time_point start = Clock::now();
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return std::unexpected(fmt::format("cannot start {}: error {}", argv[0], spawned));
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child) {
        return std::unexpected(std::string("wait4 failed"));
    }
    const Clock::time_point end = Clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::unexpected(fmt::format("{} did not exit 0 (wait status {})", argv[0], status));
    }
    const auto cpu = [](const timeval& t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    };
    return RunTimes{end - start, cpu(usage.ru_utime) + cpu(usage.ru_stime)};
}

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 0;
    const std::string_view runs_text = argc > 1 ? argv[1] : "";
    const auto parsed =
        std::from_chars(runs_text.data(), runs_text.data() + runs_text.size(), runs);
    if (argc < 4 || parsed.ec != std::errc{} || parsed.ptr != runs_text.data() + runs_text.size() ||
        runs < 1 || std::string_view(argv[2]) != "--") {
        std::fputs("usage: vek_bench_time RUNS -- COMMAND [ARGS...]\n", stderr);
        return 2;
    }
    char* const* command = argv + 3;

    std::vector<Clock::duration> times;
    std::vector<Clock::duration> cpu_times;
    for (int i = 0; i <= runs; ++i) {
        auto time = timed_run(command);
        if (!time) {
            fmt::print(stderr, "vek_bench_time: {}\n", time.error());
            return 1;
        }
        if (i > 0) {  // the first run only warms up
            times.push_back(time->wall);
            cpu_times.push_back(time->cpu);
        }
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu_times.begin(), cpu_times.end());
    fmt::print("{:.3f} {:.3f} {:.3f} {:.3f}\n", milliseconds(times[times.size() / 2]),
               milliseconds(times.front()), milliseconds(times.back()),
               milliseconds(cpu_times[cpu_times.size() / 2]));
    return 0;
}
