// The C library entry points that the stand-in takes over. Each one hands calls on the simulated
// node to the stand-in and passes every other call on unchanged.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/types.h>

#include <cstdarg>

#include "stand_in_calls.hpp"

namespace vek_sim {
namespace {

// Looks up `name` in the objects loaded after this one, so the pointer reaches the next definition
// (the C library's, or one placed between) and never the interposer defined here; a name that no
// later object defines gives null.
template <typename Function>
Function next_definition(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

const RealCalls& real_calls() {
    // Resolved once, on the first call from any interposer, by a function-local static whose
    // initialisation the language makes thread-safe; afterwards every forwarded call goes straight
    // through these pointers.
    static const RealCalls calls = [] {
        RealCalls next{};
        next.open = next_definition<decltype(next.open)>("open");
        next.open64 = next_definition<decltype(next.open64)>("open64");
        next.openat = next_definition<decltype(next.openat)>("openat");
        next.openat64 = next_definition<decltype(next.openat64)>("openat64");
        // Fortified builds call __open_2 and __open64_2 in place of open, so they are taken over
        // too; otherwise such callers would reach the real open with the node path.
        next.open_2 = next_definition<decltype(next.open_2)>("__open_2");
        next.open64_2 = next_definition<decltype(next.open64_2)>("__open64_2");
        next.ioctl = next_definition<decltype(next.ioctl)>("ioctl");
        next.mmap = next_definition<decltype(next.mmap)>("mmap");
        next.mmap64 = next_definition<decltype(next.mmap64)>("mmap64");
        next.munmap = next_definition<decltype(next.munmap)>("munmap");
        next.close = next_definition<decltype(next.close)>("close");
        return next;
    }();
    return calls;
}

}  // namespace vek_sim

using vek_sim::is_node_fd;
using vek_sim::is_node_path;
using vek_sim::real_calls;

// open's mode argument exists only when the flags create a file; va_start needs the variadic
// function itself, hence a macro.
#define VEK_SIM_READ_MODE(flags, mode)      \
    if (takes_mode_of(flags)) {             \
        va_list arguments;                  \
        va_start(arguments, flags);         \
        mode = va_arg(arguments, unsigned); \
        va_end(arguments);                  \
    }

namespace {
// O_TMPFILE is compared whole because it contains O_DIRECTORY's bit, so a plain O_DIRECTORY open
// is not taken to carry a mode argument.
bool takes_mode_of(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}
}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    // Read before the path check, so both the node and the real call get it; without O_CREAT or
    // O_TMPFILE it stays 0.
    unsigned mode = 0;
    VEK_SIM_READ_MODE(flags, mode)
    if (is_node_path(path)) {
        // AT_FDCWD goes to the log as the directory, since open has none.
        return vek_sim::node_open(path, flags, mode, AT_FDCWD);
    }
    return real_calls().open(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    unsigned mode = 0;
    VEK_SIM_READ_MODE(flags, mode)
    if (is_node_path(path)) {
        return vek_sim::node_open(path, flags, mode, AT_FDCWD);
    }
    return real_calls().open64(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    unsigned mode = 0;
    VEK_SIM_READ_MODE(flags, mode)
    if (is_node_path(path)) {
        // dirfd only goes into the log; the match is on the path text alone.
        return vek_sim::node_open(path, flags, mode, dirfd);
    }
    return real_calls().openat(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    unsigned mode = 0;
    VEK_SIM_READ_MODE(flags, mode)
    if (is_node_path(path)) {
        return vek_sim::node_open(path, flags, mode, dirfd);
    }
    return real_calls().openat64(dirfd, path, flags, mode);
}

// This entry point has no mode argument, so the node sees and logs 0.
int __open_2(const char* path, int flags) {
    if (is_node_path(path)) {
        return vek_sim::node_open(path, flags, 0, AT_FDCWD);
    }
    return real_calls().open_2(path, flags);
}

int __open64_2(const char* path, int flags) {
    if (is_node_path(path)) {
        return vek_sim::node_open(path, flags, 0, AT_FDCWD);
    }
    return real_calls().open64_2(path, flags);
}

int ioctl(int fd, unsigned long request, ...) noexcept {
    // The one argument is read as an unsigned long whatever its type and passed on as that same
    // word, so a pointer argument for a real descriptor reaches the real ioctl unchanged.
    va_list arguments;
    va_start(arguments, request);
    const unsigned long argument = va_arg(arguments, unsigned long);
    va_end(arguments);
    if (is_node_fd(fd)) {
        return vek_sim::node_ioctl(fd, request, argument);
    }
    return real_calls().ioctl(fd, request, argument);
}

void* mmap(void* address, size_t length, int prot, int flags, int fd, off_t offset) noexcept {
    // An anonymous mapping's fd of -1 never matches, because only descriptors that a real open
    // returned are remembered.
    if (is_node_fd(fd)) {
        return vek_sim::node_mmap(address, length, prot, flags, fd, offset);
    }
    return real_calls().mmap(address, length, prot, flags, fd, offset);
}

void* mmap64(void* address, size_t length, int prot, int flags, int fd, off_t offset) noexcept {
    if (is_node_fd(fd)) {
        return vek_sim::node_mmap(address, length, prot, flags, fd, offset);
    }
    return real_calls().mmap64(address, length, prot, flags, fd, offset);
}

int munmap(void* address, size_t length) noexcept {
    if (vek_sim::touches_node_window(address, length)) {
        return vek_sim::node_munmap(address, length);
    }
    return real_calls().munmap(address, length);
}

int close(int fd) {
    // A number whose node descriptor was closed is forgotten, so when the C library hands it out
    // again its close goes to the real call.
    if (is_node_fd(fd)) {
        return vek_sim::node_close(fd);
    }
    return real_calls().close(fd);
}

}  // extern "C"
