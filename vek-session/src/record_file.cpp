/*
 * Opens, checks and maps a small shared file holding one BracketRecord for a device, so that a run
 * killed inside a context bracket leaves a record the next run can read. The name comes from the
 * device's identity. The file is refused when it is a link, is not regular, is someone else's, is
 * writable by others, has the wrong size or holds an unknown layout; a new one is sized and
 * stamped. A refusal still yields a RecordFile, holding a stamped heap record and the problem, so
 * the run goes on without a shared record.
 */
#include "vek_session/record_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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
        // error is the errno saved where the problem arose; the reasons that carry none do not
        // print it.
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
        case Reason::CannotSize:
            return failed("cannot size it");
        case Reason::CannotMap:
            return failed("cannot map it");
        case Reason::UnknownContents:
            return "it holds no record of this version";
    }
    // Reached only for a reason value outside the enum.
    return "unknown problem";
}

// A character device is named by its major and minor numbers, so every node for the same card
// shares one record: major 240, minor 3 gives "vek-chr-240-3.bracket". Any other file falls back
// to its filesystem device and inode.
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

// The heap record is stamped so that it reads like a valid, empty record, and the rest of the run
// can use it the same way as a mapped one.
RecordFile::RecordFile(std::string path, RecordProblem problem)
    : path_(std::move(path)), record_(new BracketRecord{}), mapped_(false), problem_(problem) {
    record_->stamp();
}

RecordFile RecordFile::open(int device_fd, const std::string& directory) {
    struct stat device {};
    if (::fstat(device_fd, &device) != 0) {
        return RecordFile(std::string(), RecordProblem{Reason::DeviceUnknown, errno});
    }
    std::string path = directory + "/" + record_file_name(device);
    const auto problem = [&](Reason reason, int error = 0) {
        return RecordFile(std::move(path), RecordProblem{reason, error});
    };

    // O_NOFOLLOW makes a link at the last component fail with ELOOP, which is reported as
    // SymbolicLink; mode 0600 applies only when the file is created here.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        return error == ELOOP ? problem(Reason::SymbolicLink) : problem(Reason::CannotOpen, error);
    }
    // Closed on every path out; a mapping outlives it.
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
    // A size of 0 is grown to exactly one record, whose new bytes read as zero; any nonzero size
    // other than one record is refused.
    if (file.st_size == 0 && ::ftruncate(fd, RECORD_SIZE) != 0) {
        return closing(problem(Reason::CannotSize, errno));
    }
    if (file.st_size != 0 && file.st_size != RECORD_SIZE) {
        return closing(problem(Reason::WrongSize));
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
    // A record that is neither fresh nor stamped belongs to another layout or version; it is
    // unmapped and refused rather than overwritten.
    if (fresh) {
        record->stamp();
    } else if (!record->stamped()) {
        ::munmap(base, sizeof(BracketRecord));
        return closing(problem(Reason::UnknownContents));
    }
    return closing(RecordFile(std::move(path), record));
}

RecordFile::RecordFile(RecordFile&& other) noexcept
    : path_(std::move(other.path_)),
      record_(std::exchange(other.record_, nullptr)),
      mapped_(other.mapped_),
      problem_(std::move(other.problem_)) {}

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        record_ = std::exchange(other.record_, nullptr);
        mapped_ = other.mapped_;
        problem_ = std::move(other.problem_);
    }
    return *this;
}

RecordFile::~RecordFile() {
    release();
}

// A moved-from object holds a null record, so release does nothing for it. For a mapped record,
// the file is unlinked only when no bracket is open, then unmapped.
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
    record_ = nullptr;
}

}  // namespace vek_session
