/*
 * Wraps a captured errno value, naming its category, fetching the C library's text for it, and
 * rendering the user message and the debug form from those two.
 */
#include "vek_error/os_error.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "vek_error/error.hpp"

namespace vek_error {

// Reads errno at once, so call it right after the failing system call, before anything else can
// change errno.
OsError OsError::last() noexcept {
    return OsError(errno);
}

// Maps known codes to category names, with EPERM and EACCES sharing PermissionDenied and
// ENAMETOOLONG reported as InvalidFilename; any other code gives Uncategorized.
std::string_view OsError::kind_name() const noexcept {
    switch (code_) {
        case ENOENT:
            return "NotFound";
        case EPERM:
        case EACCES:
            return "PermissionDenied";
        case EEXIST:
            return "AlreadyExists";
        case EAGAIN:
            return "WouldBlock";
        case ENOTDIR:
            return "NotADirectory";
        case EISDIR:
            return "IsADirectory";
        case ENOTEMPTY:
            return "DirectoryNotEmpty";
        case EROFS:
            return "ReadOnlyFilesystem";
        case ELOOP:
            return "FilesystemLoop";
        case EINVAL:
            return "InvalidInput";
        case ETIMEDOUT:
            return "TimedOut";
        case EFBIG:
            return "FileTooLarge";
        case EBUSY:
            return "ResourceBusy";
        case ETXTBSY:
            return "ExecutableFileBusy";
        case EDEADLK:
            return "Deadlock";
        case EXDEV:
            return "CrossesDevices";
        case EMLINK:
            return "TooManyLinks";
        case ENAMETOOLONG:
            return "InvalidFilename";
        case E2BIG:
            return "ArgumentListTooLong";
        case EINTR:
            return "Interrupted";
        case ENOSYS:
            return "Unsupported";
        case ENOMEM:
            return "OutOfMemory";
        case ENOSPC:
            return "StorageFull";
        case ESPIPE:
            return "NotSeekable";
        case EPIPE:
            return "BrokenPipe";
        case EDQUOT:
            return "FilesystemQuotaExceeded";
        default:
            return "Uncategorized";
    }
}

std::string OsError::description() const {
    // 256 bytes holds the library's descriptions; the returned text is copied into the std::string
    // before the buffer goes out of scope.
    char buffer[256];
    // The GNU variant returns a pointer to the text, which need not be the buffer.
    return ::strerror_r(code_, buffer, sizeof buffer);
}

// For ENOENT on a glibc system this gives "No such file or directory (os error 2)".
std::string OsError::message() const {
    return fmt::format("{} (os error {})", description(), code_);
}

// The doubled braces are fmt's escape for literal braces; the description goes through quoted so
// control bytes in it are escaped.
std::string OsError::debug() const {
    return fmt::format("Os {{ code: {}, kind: {}, message: {} }}", code_, kind_name(),
                       quoted(description()));
}

}  // namespace vek_error
