#include "vek_session/record_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "vek_error/os_error.hpp"

namespace vek_session {

namespace {

using vek_driver::BracketRecord;
using Reason = RecordProblem::Reason;

constexpr auto RECORD_SIZE = static_cast<off_t>(sizeof(BracketRecord));

}  // namespace

std::string RecordProblem::describe() const {
    const auto failed = [&](std::string_view what) {
        return fmt::format("{}: {}", what, vek_error::OsError(error).message());
    };
    switch (reason) {
        case Reason::DeviceUnknown:
            return failed("cannot inspect the device");
        case Reason::CannotOpen:
            return failed("cannot open it");
        case Reason::SymbolicLink:
            return "it is a symbolic link";
        case Reason::NotARegularFile:
            return "it is not a regular file";
        case Reason::OtherOwner:
            return "it is owned by another user";
        case Reason::WritableByOthers:
            return "it is writable by group or others";
        case Reason::WrongSize:
            return "it has an unexpected size";
        case Reason::CannotAllocate:
            return failed("cannot allocate its space");
        case Reason::CannotMap:
            return failed("cannot map it");
        case Reason::UnknownContents:
            return "it holds no record of this version";
    }
    return "unknown problem";
}

std::array<std::uint32_t, 4> boot_id() {
    std::array<std::uint32_t, 4> id{};
    const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return id;
    }
    char text[64];
    const ssize_t length = ::read(fd, text, sizeof text);
    ::close(fd);
    // 32 hexadecimal digits, with dashes between some of them.
    std::size_t digits = 0;
    for (ssize_t i = 0; i < length && digits < 32; ++i) {
        const char c = text[i];
        const int value = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (value >= 0) {
            id[digits / 8] = (id[digits / 8] << 4) | static_cast<std::uint32_t>(value);
            ++digits;
        }
    }
    return id;
}

vek_driver::RecordOwner record_owner(const struct stat& device) {
    vek_driver::RecordOwner owner;
    owner.boot_id = boot_id();
    owner.device = static_cast<std::uint64_t>(device.st_dev);
    owner.inode = static_cast<std::uint64_t>(device.st_ino);
    owner.rdev = static_cast<std::uint64_t>(device.st_rdev);
    owner.change_seconds = static_cast<std::int64_t>(device.st_ctim.tv_sec);
    owner.change_nanoseconds = static_cast<std::uint32_t>(device.st_ctim.tv_nsec);
    return owner;
}

std::string record_file_name(const struct stat& device) {
    if (S_ISCHR(device.st_mode)) {
        return fmt::format("vek-chr-{}-{}.bracket", major(device.st_rdev), minor(device.st_rdev));
    }
    return fmt::format("vek-ino-{}-{}.bracket", device.st_dev, device.st_ino);
}

std::string default_record_directory() {
    struct stat place {};
    if (::stat("/run/lock", &place) == 0 && S_ISDIR(place.st_mode)) {
        return "/run/lock";
    }
    return "/tmp";
}

RecordFile::RecordFile(std::string path, BracketRecord* mapped) noexcept
    : path_(std::move(path)), record_(mapped), mapped_(true) {}

RecordFile::RecordFile(std::string path, RecordProblem problem)
    : path_(std::move(path)), record_(new BracketRecord{}), mapped_(false), problem_(problem) {
    record_->stamp();
}

std::expected<RecordFile, SessionError> RecordFile::open(int device_fd,
                                                         const std::string& directory,
                                                         const RecordLock& lock) {
    struct stat device {};
    if (::fstat(device_fd, &device) != 0) {
        return RecordFile(std::string(), RecordProblem{Reason::DeviceUnknown, errno});
    }
    std::string path = directory + "/" + record_file_name(device);
    const vek_driver::RecordOwner owner = record_owner(device);
    const auto problem = [&](Reason reason, int error = 0) {
        RecordFile file(std::move(path), RecordProblem{reason, error});
        file.owner_ = owner;
        return file;
    };

    int fd = -1;
    for (;;) {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 || !lock) {
            break;
        }
        if (auto locked = lock(fd); !locked) {
            ::close(fd);
            return std::unexpected(std::move(locked.error()));
        }
        // A run that held the lock removes the file before it lets go: a file no longer there
        // is opened anew.
        struct stat held {};
        if (::fstat(fd, &held) != 0 || held.st_nlink != 0) {
            break;
        }
        ::close(fd);
    }
    if (fd < 0) {
        const int error = errno;
        // The kernel's rule for sticky directories refuses some entries with EACCES before
        // anything else is said of them: what the entry is tells why.
        struct stat entry {};
        if (error == ELOOP || ::lstat(path.c_str(), &entry) != 0) {
            return error == ELOOP ? problem(Reason::SymbolicLink)
                                  : problem(Reason::CannotOpen, error);
        }
        if (S_ISLNK(entry.st_mode)) {
            return problem(Reason::SymbolicLink);
        }
        if (!S_ISREG(entry.st_mode)) {
            return problem(Reason::NotARegularFile);
        }
        if (entry.st_uid != ::geteuid()) {
            return problem(Reason::OtherOwner);
        }
        return problem(Reason::CannotOpen, error);
    }
    // Closed on every path out but the last, whose file keeps it for its lock.
    const auto closing = [fd](RecordFile file) {
        ::close(fd);
        return file;
    };
    struct stat file {};
    if (::fstat(fd, &file) != 0) {
        return closing(problem(Reason::CannotOpen, errno));
    }
    if (!S_ISREG(file.st_mode)) {
        return closing(problem(Reason::NotARegularFile));
    }
    if (file.st_uid != ::geteuid()) {
        return closing(problem(Reason::OtherOwner));
    }
    if ((file.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return closing(problem(Reason::WritableByOthers));
    }
    if (file.st_size != 0 && file.st_size != RECORD_SIZE) {
        return closing(problem(Reason::WrongSize));
    }
    // Its blocks taken now: a store into a mapped file that has none and can get none would end
    // the run by SIGBUS. A file just made that cannot have them goes again.
    if (const int error = ::posix_fallocate(fd, 0, RECORD_SIZE); error != 0) {
        if (file.st_size == 0) {
            ::unlink(path.c_str());
        }
        return closing(problem(Reason::CannotAllocate, error));
    }
    void* base = ::mmap(nullptr, sizeof(BracketRecord), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        return closing(problem(Reason::CannotMap, errno));
    }
    auto* record = static_cast<BracketRecord*>(base);
    // A new file reads as zeros, also one whose creator was killed before stamping it.
    const bool fresh = record->magic.load(std::memory_order_relaxed) == 0 &&
                       record->layout_version.load(std::memory_order_relaxed) == 0 &&
                       !record->is_open();
    if (fresh) {
        record->stamp();
    } else if (!record->stamped()) {
        ::munmap(base, sizeof(BracketRecord));
        return closing(problem(Reason::UnknownContents));
    }
    RecordFile kept(std::move(path), record);
    kept.owner_ = owner;
    kept.fd_ = fd;
    return kept;
}

RecordFile::RecordFile(RecordFile&& other) noexcept
    : path_(std::move(other.path_)),
      record_(std::exchange(other.record_, nullptr)),
      mapped_(other.mapped_),
      problem_(std::move(other.problem_)),
      owner_(other.owner_),
      fd_(std::exchange(other.fd_, -1)) {}

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        record_ = std::exchange(other.record_, nullptr);
        mapped_ = other.mapped_;
        problem_ = std::move(other.problem_);
        owner_ = other.owner_;
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

RecordFile::~RecordFile() {
    release();
}

void RecordFile::release() noexcept {
    if (record_ == nullptr) {
        return;
    }
    if (!mapped_) {
        delete record_;
    } else {
        // A record still open is left for the next run to close.
        if (!record_->is_open()) {
            ::unlink(path_.c_str());
        }
        ::munmap(record_, sizeof(BracketRecord));
    }
    if (fd_ >= 0) {
        ::close(fd_);  // lets go of the lock, once the file is gone
        fd_ = -1;
    }
    record_ = nullptr;
}

}  // namespace vek_session
