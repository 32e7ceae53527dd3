#include "vek_triage/map_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string_view>
#include <utility>

#include "vek_command/output_stream.hpp"
#include "vek_command/run_failure.hpp"
#include "vek_session/foreign_link.hpp"
#include "vek_session/signals.hpp"

namespace vek_triage {

namespace {

// The file a path names once its symbolic links are followed, or the path itself when it names
// nothing yet (or a link to nothing, which the rename then replaces).
std::string followed(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) {
        return resolved;
    }
    return path;
}

// The mode a new file gets from open(…, 0666): the umask's bits taken away.
mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Opening a pipe waits for its reader. A signal that cuts the wait short without asking the run
// to stop (a stop request, once continued) has the open made again.
int open_in_place(const std::string& path) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && vek_session::call_again(errno));
    return fd;
}

// The picture's hidden temporary file is locked (flock) for as long as its run holds it, so a
// temporary file that no run holds is the leftover of a run that was killed before it could
// remove it (SIGKILL): the next run that writes the same picture removes it. A file another run
// holds, one that cannot be locked at all, or one of another user is left alone.
constexpr std::size_t TEMPORARY_SUFFIX = 6;  // mkostemp's XXXXXX

std::string temporary_prefix(const std::string& name) {
    return "." + name + ".";
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void remove_leftovers(const std::string& directory, const std::string& name) {
    DIR* listing = ::opendir(directory.empty() ? "." : directory.c_str());
    if (listing == nullptr) {
        return;
    }
    const std::string prefix = temporary_prefix(name);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view entry_name(entry->d_name);
        if (entry_name.size() != prefix.size() + TEMPORARY_SUFFIX ||
            !entry_name.starts_with(prefix) ||
            !std::ranges::all_of(entry_name.substr(prefix.size()), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c));
            })) {
            continue;
        }
        const std::string leftover = directory + std::string(entry_name);
        const int fd =
            ::open(leftover.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) {
            continue;
        }
        struct stat opened {};
        struct stat named {};
        // Still the file the name gives once it is locked: not one a live run made since.
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(leftover.c_str(), &named) == 0 &&
            same_file(opened, named)) {
            ::unlink(leftover.c_str());
        }
        ::close(fd);
    }
    ::closedir(listing);
}

// A new temporary file from `pattern`, locked; its name in `temporary`. A file another run
// removed as a leftover between its creation and its lock is given up for another. Where files
// cannot be locked, the file is used unlocked (and no run removes it as a leftover).
int create_locked_temporary(const std::string& pattern, std::string& temporary) {
    for (;;) {
        temporary = pattern;
        const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0) {
            return fd;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) {
                return fd;
            }
        } else {
            struct stat made {};
            struct stat named {};
            if (::fstat(fd, &made) == 0 && ::lstat(temporary.c_str(), &named) == 0 &&
                same_file(made, named)) {
                return fd;
            }
        }
        ::close(fd);
    }
}

// A failure of the picture's file, or the signal that cut it short and asked the run to stop.
RunError map_file_failure(MapFile::What what, const std::string& path, vek_error::OsError error) {
    if (const int signal = vek_session::interrupting_signal(error.code()); signal != 0) {
        return vek_session::Interrupted(signal);
    }
    return MapFileError(what, path, error);
}

}  // namespace

std::expected<MapFile, RunError> MapFile::prepare(std::string path, What what) {
    const auto failed = [&](int error) {
        return std::unexpected(map_file_failure(what, path, vek_error::OsError(error)));
    };
    // Before anything is opened, and before the card is read.
    if (auto link = vek_session::find_foreign_link(path)) {
        return std::unexpected(MapFileError(what, path, std::move(*link)));
    }
    const auto in_place = [&](bool empty_first) -> std::expected<MapFile, RunError> {
        const int fd = open_in_place(path);
        if (fd < 0) {
            return failed(errno);
        }
        MapFile file(std::move(path), what, {}, {}, fd);
        file.empty_first_ = empty_first;
        return file;
    };
    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        return in_place(false);
    }

    std::string target = followed(path);
    const auto slash = target.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    remove_leftovers(directory, name);
    std::string temporary;
    const int fd = create_locked_temporary(
        directory + temporary_prefix(name) + std::string(TEMPORARY_SUFFIX, 'X'), temporary);
    if (fd < 0) {
        // A file that may be written in a directory that may not: written in place, emptied
        // only once the picture is ready.
        const int refused = errno;
        if (exists && (refused == EACCES || refused == EPERM || refused == EROFS)) {
            return in_place(true);
        }
        return failed(refused);
    }
    const auto discard = [&] {
        ::close(fd);
        ::unlink(temporary.c_str());
    };
    // The picture keeps the owner of the file it replaces; one this user cannot give that owner
    // back is written in place instead, as it would otherwise change hands.
    if (exists && ::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        discard();
        return in_place(true);
    }
    // And its mode, or a new file's.
    if (::fchmod(fd, exists ? existing.st_mode & 07777 : new_file_mode()) != 0) {
        const int error = errno;
        discard();
        return failed(error);
    }
    // The lock is the open file's: a second descriptor of it holds the lock from the close of
    // the written one until the rename.
    const int lock_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (lock_fd < 0) {
        const int error = errno;
        discard();
        return failed(error);
    }
    MapFile file(std::move(path), what, std::move(target), std::move(temporary), fd);
    file.lock_fd_ = lock_fd;
    return file;
}

MapFile::MapFile(MapFile&& other) noexcept
    : path_(std::move(other.path_)),
      what_(other.what_),
      target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})),
      fd_(std::exchange(other.fd_, -1)),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      empty_first_(other.empty_first_) {}

MapFile::~MapFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
    }
    if (lock_fd_ >= 0) {
        ::close(lock_fd_);
    }
}

std::expected<void, RunError> MapFile::commit(
    std::string_view svg, std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::expected<void, vek_error::OsError> written;
    if (empty_first_ && ::ftruncate(fd_, 0) != 0) {
        written = std::unexpected(vek_error::OsError::last());
    }
    if (written) {
        vek_command::OutputStream file(fd_);
        if (deadline) {
            written = file.write_before(svg, *deadline);
        } else {
            written = file.write_line(svg);
            if (written) {
                written = file.flush();
            }
        }
    }
    if (::close(std::exchange(fd_, -1)) != 0 && written) {
        written = std::unexpected(vek_error::OsError::last());
    }
    if (written && !temporary_.empty()) {
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
            written = std::unexpected(vek_error::OsError::last());
        } else {
            temporary_.clear();
            ::close(std::exchange(lock_fd_, -1));
        }
    }
    if (!written) {
        return std::unexpected(map_file_failure(what_, path_, written.error()));
    }
    return {};
}

}  // namespace vek_triage
