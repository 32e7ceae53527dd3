/*
 * Walks a path one component at a time, as path lookup does, using lstat and readlink, and reports
 * the first symbolic link it meets that another user owns in a sticky directory every user may
 * write. Components wait in a queue: a link's target goes to its front, and an absolute target
 * restarts the walk at the root. A component that cannot be inspected, or more links than the
 * limit, gives no finding.
 */
#include "vek_session/foreign_link.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

#include "vek_error/shown_text.hpp"
#include "vek_error/utf8.hpp"

namespace vek_session {

namespace {

// As many links as the kernel follows in one path before it gives up with ELOOP.
constexpr int MAX_LINKS = 40;

// Empty pieces from leading, trailing or doubled slashes are dropped, and the rest go ahead of
// what already waits, in order: "a//b/" puts "a" then "b" at the front, and an empty path adds
// nothing.
void push_components(std::deque<std::string>& pending, std::string_view path) {
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start) {
            components.emplace_back(path.substr(start, slash - start));
        }
        start = slash + 1;
    }
    pending.insert(pending.begin(), components.begin(), components.end());
}

// Of an absolute path whose links are resolved.
std::string parent_of(const std::string& directory) {
    // The root and a top-level directory both give "/": "/usr" has its slash at 0, and so does
    // "/".
    const std::size_t slash = directory.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : directory.substr(0, slash);
}

std::string working_directory() {
    std::string buffer(4096, '\0');
    // Doubles the buffer while getcwd answers ERANGE; any other failure gives an empty string,
    // which the caller takes as no finding.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
    return buffer.c_str();
}

bool is_foreign(const struct stat& link, const struct stat& directory) {
    // A link is foreign only in a directory with both the sticky bit and write for others, and
    // only when neither the effective user nor the directory's owner owns it.
    const bool shared_sticky =
        (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0;
    return shared_sticky && link.st_uid != ::geteuid() && link.st_uid != directory.st_uid;
}

}  // namespace

std::string ForeignLink::message() const {
    return fmt::format(
        "{} is a symbolic link of another user (uid {}) in a sticky directory that every user may "
        "write: it is not followed",
        vek_error::shown_text(link_), owner_);
}

std::string ForeignLink::debug() const {
    return fmt::format("ForeignLink {{ link: {}, owner: {} }}", vek_error::quoted(link_), owner_);
}

std::optional<ForeignLink> find_foreign_link(std::string_view path) {
    std::deque<std::string> pending;
    push_components(pending, path);
    // The directory reached so far, absolute, its links resolved.
    std::string reached = !path.empty() && path.front() == '/' ? "/" : working_directory();
    if (reached.empty()) {
        return std::nullopt;
    }
    int links = 0;
    while (!pending.empty()) {
        const std::string component = std::move(pending.front());
        pending.pop_front();
        if (component == ".") {
            continue;
        }
        if (component == "..") {
            reached = parent_of(reached);
            continue;
        }
        std::string next = reached;
        if (next.back() != '/') {
            next.push_back('/');
        }
        next.append(component);
        struct stat entry {};
        if (::lstat(next.c_str(), &entry) != 0) {
            return std::nullopt;
        }
        if (!S_ISLNK(entry.st_mode)) {
            reached = next;
            continue;
        }
        struct stat directory {};
        // Only links count toward the limit, so a loop of links ends here after MAX_LINKS of them.
        if (::stat(reached.c_str(), &directory) != 0 || ++links > MAX_LINKS) {
            return std::nullopt;
        }
        if (is_foreign(entry, directory)) {
            return ForeignLink(next, entry.st_uid);
        }
        // A link's st_size is its target's length; when it reads 0, a 4096-byte buffer is tried
        // instead.
        std::string target(static_cast<std::size_t>(entry.st_size > 0 ? entry.st_size : 4096),
                           '\0');
        const ssize_t length = ::readlink(next.c_str(), target.data(), target.size());
        if (length < 0) {
            return std::nullopt;
        }
        target.resize(static_cast<std::size_t>(length));
        // A relative target is walked from the directory holding the link, which reached still
        // names.
        if (!target.empty() && target.front() == '/') {
            reached.assign(1, '/');
        }
        push_components(pending, target);
    }
    return std::nullopt;
}

}  // namespace vek_session
