#pragma once

// Where a reading came from: the run that made it (when, on which host, by which version of the
// command, with which options) and the card it read (its device path and what the kernel says
// identifies it). A snapshot carries both, so that two runs or two cards can be told apart.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "vek_triage/arguments.hpp"

namespace vek_triage {

// The version of the JSON Lines format that vek-triage writes and reads back.
inline constexpr int SNAPSHOT_FORMAT = 1;

// The run that produced a reading: the first object of its JSON Lines.
struct RunRecord {
    int format = SNAPSHOT_FORMAT;
    std::string time;     // RFC 3339, UTC, to the millisecond: "2026-12-13T11:48:01.123Z"
    std::string host;     // the host name
    std::string command;  // "vek-triage"
    std::string version;  // the command's version
    // The run's options as a JSON object, kept as text so that a snapshot's record is written
    // back exactly as it was read.
    std::string options;
    // The snapshot file that the outputs were rendered from again (--from), when they were.
    std::optional<std::string> read_from;

    friend bool operator==(const RunRecord&, const RunRecord&) = default;
};

// What the kernel exposes of the card behind a character device node.
struct CardIdentity {
    std::string pci_address;  // "0000:03:00.0"
    // Attribute files of the PCI device, as the kernel gives them, trailing newline removed:
    // vendor, device, subsystem_vendor, subsystem_device, class, revision; and "driver", the
    // name of the bound driver.
    std::map<std::string, std::string> attributes;

    friend bool operator==(const CardIdentity&, const CardIdentity&) = default;
};

// The record of a run starting now on this host with these options.
[[nodiscard]] RunRecord record_run(const Arguments& arguments);

// The identity of the card whose device node is open on `fd`: none when the node is not a
// character device or the kernel shows no device for it (as for the simulated card). `sys_root`
// is where sysfs is mounted.
[[nodiscard]] std::optional<CardIdentity> card_identity(int fd, std::string_view sys_root = "/sys");

// The time as RFC 3339 in UTC, to the millisecond.
[[nodiscard]] std::string rfc3339_utc(std::chrono::system_clock::time_point time);
// The same to the nanosecond ("2026-12-13T11:48:01.123456789Z"), for a time read back exactly.
[[nodiscard]] std::string rfc3339_utc_nanoseconds(std::chrono::system_clock::time_point time);

}  // namespace vek_triage
