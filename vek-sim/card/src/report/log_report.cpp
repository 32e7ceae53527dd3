/*
 * Renders the card's log as text. The output starts with a header line of counts, with a note of
 * how many entries did not fit. Each entry in log order follows with a sequence number, seconds
 * since the first entry, a process id when more than one process appears, and a description.
 * describe_access names the debug register when an access hit a tile. describe_call prints driver
 * calls in a call-like form, and result_text chooses between an errno form, a hex pointer or a
 * plain number.
 */
#include <fmt/format.h>

#include <cstring>
#include <set>

#include "vek_sim/errno_and_signal_names.hpp"
#include "vek_sim/report.hpp"
#include "vek_sim/tile_numbers.hpp"

namespace vek_sim {
namespace {

// Checks run in order. -1 with an errno prints the errno name and its message. A pointer result
// prints in hex. Any other result with a nonzero errno prints the value followed by the errno.
// Otherwise the value prints alone, so a result of 3 with errno 0 gives "3".
std::string result_text(const DriverCallRecord& call, bool pointer) {
    if (call.result == -1 && call.error != 0) {
        return fmt::format("-1 {} ({})", errno_name(call.error), std::strerror(call.error));
    }
    if (pointer) {
        return fmt::format("{:#x}", static_cast<std::uint64_t>(call.result));
    }
    if (call.error != 0) {
        return fmt::format("{} {} ({})", call.result, errno_name(call.error),
                           std::strerror(call.error));
    }
    return fmt::format("{}", call.result);
}

std::string address_text(std::uint64_t address) {
    return address == 0 ? std::string("NULL") : fmt::format("{:#x}", address);
}

// The arguments are stored unsigned, so a descriptor of -1 would otherwise print as
// 18446744073709551615.
std::int64_t signed_argument(std::uint64_t value) {
    return static_cast<std::int64_t>(value);
}

}  // namespace

std::string describe_access(const AccessRecord& access) {
    const bool write = (access.flags & ACCESS_WRITE) != 0;
    std::string where;
    // Accesses outside any tile carry NO_TILE and get no location suffix.
    if (access.tile != NO_TILE) {
        // An unnamed register prints as its number.
        const auto name = debug_register_name(access.reg);
        where = name.empty() ? fmt::format(" {} register {}", tile_label(access.tile), access.reg)
                             : fmt::format(" {} {}", tile_label(access.tile), name);
    }
    // "read " is padded to the width of "write" so that the columns line up. {:#08x} counts the 0x
    // within its width, so 0x1234 prints as 0x001234.
    return fmt::format("{} {:#08x}{} = {:#010x}{}", write ? "write" : "read ", access.offset, where,
                       access.value,
                       (access.flags & ACCESS_VIOLATION) ? "  VIOLATION: context running" : "");
}

std::string describe_call(const DriverCallRecord& call, const char* node) {
    const auto* a = call.args;
    switch (call.call) {
        case DriverCall::Open:
            return fmt::format("open(\"{}\", {:#x}, {:#o}) = {}", node, a[0], a[1],
                               result_text(call, false));
        case DriverCall::Ioctl:
            return fmt::format("ioctl({}, {:#x}, {:#x}) = {}", signed_argument(a[0]), a[1], a[2],
                               result_text(call, false));
        case DriverCall::Mmap:
            return fmt::format("mmap({}, {:#x}, {:#x}, {:#x}, {}, {:#x}) = {}", address_text(a[0]),
                               a[1], a[2], a[3], signed_argument(a[4]), a[5],
                               result_text(call, call.result != -1));
        case DriverCall::Munmap:
            return fmt::format("munmap({}, {:#x}) = {}", address_text(a[0]), a[1],
                               result_text(call, false));
        case DriverCall::Close:
            return fmt::format("close({}) = {}", signed_argument(a[0]), result_text(call, false));
    }
    // This is reached only for a call value outside the enum's cases.
    return "unknown call";
}

std::string render_log(const Card& card) {
    const LogCounts& counts = card.log_counts();
    const auto accesses = card.accesses();
    const auto calls = card.driver_calls();
    std::string out = fmt::format("log: {} register accesses, {} driver calls", counts.accesses,
                                  counts.driver_calls);
    // With more than one process on the card every entry names its process; with one, the
    // report reads as it always did.
    std::set<std::int32_t> processes;
    for (const AccessRecord& access : accesses) {
        processes.insert(access.pid);
    }
    for (const DriverCallRecord& call : calls) {
        processes.insert(call.pid);
    }
    // A single-process log prints no process ids.
    const bool show_pid = processes.size() > 1;
    if (show_pid) {
        out += fmt::format(", from {} processes", processes.size());
    }
    // The counts include entries beyond the log's capacity, so the difference is the number lost.
    // Example: 1000 accesses counted but 800 kept, plus 10 calls all kept, gives 200.
    const std::uint64_t lost =
        counts.accesses - accesses.size() + counts.driver_calls - calls.size();
    out += lost > 0 ? fmt::format(" ({} past the log's capacity not recorded)\n", lost) : "\n";
    const auto entries = card.log();
    std::uint64_t start = 0;
    bool first = true;
    std::size_t number = 0;
    for (const LogEntry& entry : entries) {
        const bool is_access = std::holds_alternative<AccessRecord>(entry);
        const std::uint64_t time = is_access ? std::get<AccessRecord>(entry).time_ns
                                             : std::get<DriverCallRecord>(entry).time_ns;
        const std::int32_t pid =
            is_access ? std::get<AccessRecord>(entry).pid : std::get<DriverCallRecord>(entry).pid;
        // Times are shown relative to the first entry.
        if (first) {
            start = time;
            first = false;
        }
        const std::string text = is_access ? describe_access(std::get<AccessRecord>(entry))
                                           : describe_call(std::get<DriverCallRecord>(entry),
                                                           card.header().stand_in.node);
        // Seconds print with six decimals. Example: an entry 1,500,000 ns after the first prints
        // as 0.001500.
        out += fmt::format("{:>8} {:>12.6f}  {}{}\n", number++,
                           static_cast<double>(time - start) / 1e9,
                           show_pid ? fmt::format("[{}] ", pid) : std::string(), text);
    }
    return out;
}

}  // namespace vek_sim
