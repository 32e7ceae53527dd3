#include "vek_triage/map_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "vek_command/output_stream.hpp"
#include "vek_command/run_failure.hpp"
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
    } while (fd < 0 && errno == EINTR && vek_session::pending_signal() == 0);
    return fd;
}

// A failure of the picture's file, or the signal that cut it short and asked the run to stop.
RunError map_file_failure(MapFile::What what, const std::string& path, vek_driver::OsError error) {
    if (const int signal = vek_command::interrupting_signal(error); signal != 0) {
        return vek_command::Interrupted(signal);
    }
    return MapFileError(what, path, error);
}

}  // namespace

std::expected<MapFile, RunError> MapFile::prepare(std::string path, What what) {
    const auto failed = [&](int error) {
        return std::unexpected(map_file_failure(what, path, vek_driver::OsError(error)));
    };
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
    std::string temporary = directory + "." + name + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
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
    return MapFile(std::move(path), what, std::move(target), std::move(temporary), fd);
}

MapFile::MapFile(MapFile&& other) noexcept
    : path_(std::move(other.path_)),
      what_(other.what_),
      target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})),
      fd_(std::exchange(other.fd_, -1)),
      empty_first_(other.empty_first_) {}

MapFile::~MapFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
    }
}

std::expected<void, RunError> MapFile::commit(std::string_view svg) {
    std::expected<void, vek_driver::OsError> written;
    if (empty_first_ && ::ftruncate(fd_, 0) != 0) {
        written = std::unexpected(vek_driver::OsError::last());
    }
    if (written) {
        vek_command::OutputStream file(fd_);
        written = file.write_line(svg);
        if (written) {
            written = file.flush();
        }
    }
    if (::close(std::exchange(fd_, -1)) != 0 && written) {
        written = std::unexpected(vek_driver::OsError::last());
    }
    if (written && !temporary_.empty()) {
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
            written = std::unexpected(vek_driver::OsError::last());
        } else {
            temporary_.clear();
        }
    }
    if (!written) {
        return std::unexpected(map_file_failure(what_, path_, written.error()));
    }
    return {};
}

}  // namespace vek_triage
