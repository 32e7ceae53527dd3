/*
 * Opens a VEK device node read-write, maps its configuration window shared, and then issues the
 * attach ioctl and the set-ID ioctl, in that order. The Device is built as soon as both the
 * descriptor and the mapping exist, so every later early return releases them through its
 * destructor. Device owns the descriptor, the mapping and the bracket record pointer; a move hands
 * all three over and leaves config_ null, which release() treats as "nothing to free". When Info
 * is enabled, an Info event is emitted before the open and another after a successful attach.
 */
#include "vek_driver/device.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "vek_driver/diagnostics.hpp"
#include "vek_error/utf8.hpp"

namespace vek_driver {

namespace {

constexpr int OPEN_FLAGS = O_RDWR | O_CLOEXEC;
// The build fails if the platform's flag values do not combine to this constant.
static_assert(OPEN_FLAGS == 0x80002);

constexpr std::string_view EVENT_TARGET = "vek_driver";

// The path field is recorded as `recorded` says: as String before the open, and as Display of the
// lossy UTF-8 text once attached.
void emit_path_event(std::string_view message, diagnostics::Recorded recorded, std::string path) {
    const diagnostics::Field fields[] = {
        {"message", diagnostics::Recorded::String, std::string(message)},
        {"path", recorded, std::move(path)},
    };
    diagnostics::emit({EVENT_TARGET, diagnostics::Level::Info, fields});
}

}  // namespace

Result<Device> Device::open(std::string_view path) {
    // The check comes first, so the path is copied only when the event will be kept.
    if (diagnostics::enabled(diagnostics::Level::Info, EVENT_TARGET)) {
        emit_path_event("opening VEK device", diagnostics::Recorded::String, std::string(path));
    }
    // A NUL would cut the C string that ::open sees, so "/dev/vek0\0x" would open "/dev/vek0";
    // such a path is refused before any system call.
    if (path.find('\0') != std::string_view::npos) {
        return std::unexpected(DriverError::invalid("NUL in path"));
    }
    const std::string c_path(path);

    const int fd = ::open(c_path.c_str(), OPEN_FLAGS);
    if (fd < 0) {
        // io_error reads the OS error at once, before anything else can overwrite it.
        return std::unexpected(io_error("open VEK device"));
    }
    // CONFIG_WINDOW_SIZE bytes from offset 0, shared, so that stores through config_ reach the
    // device.
    void* base = ::mmap(nullptr, CONFIG_WINDOW_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        // Taken before the close, so that a failing close cannot replace the mapping's error.
        const vek_error::OsError mapping_error = vek_error::OsError::last();
        ::close(fd);
        return std::unexpected(DriverError::io("map configuration BAR", mapping_error));
    }
    // From here on, any return that does not hand the device out destroys it, and the destructor
    // unmaps and closes.
    Device device(fd, static_cast<std::uint8_t*>(base));

    // A failed attach returns before the set-ID ioctl is tried.
    if (auto attached = device.ioctl_value(IOCTL_ATTACH, 0, "attach VEK"); !attached) {
        return std::unexpected(std::move(attached.error()));
    }
    if (auto identified = device.ioctl_value(IOCTL_SET_ID, 0, "set VEK ID"); !identified) {
        return std::unexpected(std::move(identified.error()));
    }
    if (diagnostics::enabled(diagnostics::Level::Info, EVENT_TARGET)) {
        emit_path_event("VEK device attached", diagnostics::Recorded::Display,
                        vek_error::lossy_utf8(c_path));
    }
    return device;
}

// Succeeds only when ioctl returns 0; any other result becomes an Io error named after
// `operation`, carrying the current OS error.
Result<void> Device::ioctl_value(std::uint64_t request, std::uint64_t value,
                                 std::string_view operation) const {
    // The value itself is the request's argument, not a pointer to it.
    if (::ioctl(fd_, static_cast<unsigned long>(request), static_cast<unsigned long>(value)) != 0) {
        return std::unexpected(io_error(operation));
    }
    return {};
}

// The moved-from object is left with fd -1 and a null config_, so its destructor does nothing.
Device::Device(Device&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      config_(std::exchange(other.config_, nullptr)),
      bracket_record_(std::exchange(other.bracket_record_, nullptr)) {}

Device& Device::operator=(Device&& other) noexcept {
    if (this != &other) {
        // Frees this object's own handles before taking the other's; the self-move check keeps it
        // from freeing the handles it would then take back.
        release();
        fd_ = std::exchange(other.fd_, -1);
        config_ = std::exchange(other.config_, nullptr);
        bracket_record_ = std::exchange(other.bracket_record_, nullptr);
    }
    return *this;
}

Device::~Device() {
    release();
}

void Device::release() noexcept {
    if (config_ == nullptr) {
        return;  // moved from
    }
    // Errors while releasing are of no use to anyone: the handle is gone either way.
    ::munmap(config_, CONFIG_WINDOW_SIZE);
    ::close(fd_);
    // Resetting both fields makes a second call, such as the destructor after a move-assignment,
    // return early.
    config_ = nullptr;
    fd_ = -1;
}

}  // namespace vek_driver
