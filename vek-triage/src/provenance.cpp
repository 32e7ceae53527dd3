/*
 * Gathers provenance for a run: RFC 3339 UTC timestamps with millisecond or nanosecond fractions,
 * a RunRecord of time, host, command, version and options, and a card's PCI identity from sysfs.
 * card_identity goes from an open device descriptor to its character device numbers, and through
 * sys_root's dev/char link to the device directory. It reads each listed identity attribute there,
 * plus the name of the bound driver. Attributes or links that cannot be read are left out rather
 * than failing the call.
 */
#include "vek_triage/provenance.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fmt/format.h>
#include <array>
#include <cctype>
#include <ctime>

#include "json_text.hpp"
#include "vek_version/vek_version.hpp"

namespace vek_triage {

namespace {

// The identity attributes of a PCI device that the kernel shows beside its other files.
constexpr std::array<std::string_view, 6> IDENTITY_ATTRIBUTES = {
    "vendor", "device", "subsystem_vendor", "subsystem_device", "class", "revision",
};
// An attribute is a short line; anything longer is not one of those above.
constexpr std::size_t ATTRIBUTE_LIMIT = 256;

// The zeroed array and the size minus one keep a terminating NUL even if the name is truncated; a
// failure gives an empty name.
std::string host_name() {
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0) {
        return "";
    }
    return std::string(name.data());
}

// The attribute file's first line, or nothing when it cannot be read.
std::optional<std::string> read_attribute(const std::string& path) {
    // O_NOFOLLOW makes the open fail when the final component is a symbolic link. A single read of
    // at most 256 bytes is taken.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return std::nullopt;
    }
    std::array<char, ATTRIBUTE_LIMIT> buffer{};
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    ::close(fd);
    // A read of zero bytes gives an empty string, not nothing; "0x1234\n" gives "0x1234".
    if (got < 0) {
        return std::nullopt;
    }
    std::string text(buffer.data(), static_cast<std::size_t>(got));
    if (const auto end = text.find('\n'); end != std::string::npos) {
        text.resize(end);
    }
    return text;
}

// "0000:03:00.0": domain, bus, device and function in hexadecimal.
bool is_pci_address(std::string_view name) {
    // Each 'h' accepts any hexadecimal digit in either case; every other character must match
    // exactly, and the length must be 12.
    constexpr std::string_view FORM = "hhhh:hh:hh.h";
    if (name.size() != FORM.size()) {
        return false;
    }
    for (std::size_t i = 0; i < FORM.size(); ++i) {
        const bool ok = FORM[i] == 'h' ? std::isxdigit(static_cast<unsigned char>(name[i])) != 0
                                       : name[i] == FORM[i];
        if (!ok) {
            return false;
        }
    }
    return true;
}

// "a/b/c" gives "c", a path without a slash is returned whole, and a trailing slash gives an empty
// name.
std::string base_name(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

// floor, not truncation, keeps the fraction non-negative before the epoch: -0.5 s floors to -1 s
// with 500 ms. tm_year counts from 1900 and tm_mon from 0, hence the additions.
std::string rfc3339_utc(std::chrono::system_clock::time_point time) {
    const auto since_epoch = time.time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch - seconds).count();
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm utc{};
    ::gmtime_r(&whole, &utc);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", utc.tm_year + 1900,
                       utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
}

// The same as rfc3339_utc, but with nine fraction digits.
std::string rfc3339_utc_nanoseconds(std::chrono::system_clock::time_point time) {
    const auto since_epoch = time.time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const auto nanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count();
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm utc{};
    ::gmtime_r(&whole, &utc);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:09}Z", utc.tm_year + 1900,
                       utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, nanos);
}

// read_from stays empty for a fresh read; run sets it when the record comes from a snapshot.
RunRecord record_run(const Arguments& arguments) {
    return RunRecord{
        .format = SNAPSHOT_FORMAT,
        .time = rfc3339_utc(std::chrono::system_clock::now()),
        .host = host_name(),
        .command = "vek-triage",
        .version = std::string(vek_version::VERSION),
        .options = options_json(arguments),
        .read_from = std::nullopt,
    };
}

// Returns nothing unless the descriptor is a character device and its sysfs device link can be
// read.
std::optional<CardIdentity> card_identity(int fd, std::string_view sys_root) {
    struct stat node {};
    if (::fstat(fd, &node) != 0 || !S_ISCHR(node.st_mode)) {
        return std::nullopt;
    }
    // For sys_root "/sys" and device numbers 240:3, this gives "/sys/dev/char/240:3/device".
    const std::string device_link =
        fmt::format("{}/dev/char/{}:{}/device", sys_root, major(node.st_rdev), minor(node.st_rdev));
    std::array<char, 4096> target{};
    // readlink does not add a NUL, so the returned length bounds the target; an error or an empty
    // target gives nothing.
    const ssize_t length = ::readlink(device_link.c_str(), target.data(), target.size() - 1);
    if (length <= 0) {
        return std::nullopt;
    }
    CardIdentity identity;
    const std::string name =
        base_name(std::string_view(target.data(), static_cast<std::size_t>(length)));
    // The address is set only when the link's last component has the PCI form; the identity is
    // still returned without it.
    if (is_pci_address(name)) {
        identity.pci_address = name;
    }
    for (const std::string_view attribute : IDENTITY_ATTRIBUTES) {
        if (auto value = read_attribute(fmt::format("{}/{}", device_link, attribute))) {
            identity.attributes.emplace(attribute, std::move(*value));
        }
    }
    std::array<char, 4096> driver{};
    const std::string driver_link = device_link + "/driver";
    const ssize_t driver_length = ::readlink(driver_link.c_str(), driver.data(), driver.size() - 1);
    // Only the last component of the driver link is kept; when no driver link can be read, there
    // is no "driver" entry.
    if (driver_length > 0) {
        identity.attributes.emplace(
            "driver",
            base_name(std::string_view(driver.data(), static_cast<std::size_t>(driver_length))));
    }
    return identity;
}

}  // namespace vek_triage
