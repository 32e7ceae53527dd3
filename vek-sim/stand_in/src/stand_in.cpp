#include "vek_sim/stand_in.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <limits.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "stand_in_calls.hpp"
#include "vek_sim/trapped_window.hpp"

namespace vek_sim {
namespace {

constexpr int MAX_NODE_DESCRIPTORS = 16;

struct NodeDescriptor {
    bool used;
    bool attached;  // the attach request succeeded on it
    int fd;
};

struct StandIn {
    std::atomic<CardHeader*> card;
    std::optional<CardModel> model;  // a stable address for the trapped window's handler
    char node[NODE_PATH_CAPACITY];
    char state_file[PATH_MAX];  // absolute: the node's descriptors are descriptors of this file
    NodeDescriptor descriptors[MAX_NODE_DESCRIPTORS];
    void* window;
    WindowMode window_mode;
};

constinit StandIn state{};

std::uint32_t read_register(void* model, std::uint32_t offset) {
    return static_cast<CardModel*>(model)->read(offset);
}

void write_register(void* model, std::uint32_t offset, std::uint32_t value) {
    static_cast<CardModel*>(model)->write(offset, value);
}

// A single-stepped store starts from this, so a read-modify-write keeps the other bits without
// the side effects of a read.
std::uint32_t peek_register(void* model, std::uint32_t offset) {
    return static_cast<CardModel*>(model)->peek(offset);
}

NodeDescriptor* find_descriptor(int fd) {
    for (NodeDescriptor& descriptor : state.descriptors) {
        if (descriptor.used && descriptor.fd == fd) {
            return &descriptor;
        }
    }
    return nullptr;
}

bool remember_descriptor(int fd) {
    for (NodeDescriptor& descriptor : state.descriptors) {
        if (!descriptor.used) {
            descriptor = NodeDescriptor{true, false, fd};
            return true;
        }
    }
    return false;
}

std::uint64_t as_argument(std::int64_t value) {
    return static_cast<std::uint64_t>(value);
}

void* map_frozen_window(int prot) {
    void* base = real_calls().mmap(nullptr, WINDOW_SIZE, PROT_READ | PROT_WRITE,
                                   MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        return nullptr;
    }
    auto* words = static_cast<std::uint32_t*>(base);
    for (std::uint32_t i = 0; i < WINDOW_WORDS; ++i) {
        words[i] = state.model->peek(i * 4);
    }
    if (prot != (PROT_READ | PROT_WRITE) && mprotect(base, WINDOW_SIZE, prot) != 0) {
        const int error = errno;
        real_calls().munmap(base, WINDOW_SIZE);
        errno = error;
        return nullptr;
    }
    return base;
}

int remove_window() {
    const int result = state.window_mode == WindowMode::Trapped
                           ? unmap_trapped_window(state.window)
                           : real_calls().munmap(state.window, WINDOW_SIZE);
    if (result == 0) {
        state.window = nullptr;
    }
    return result;
}

// The attached card goes away: nothing may touch its memory any more.
void release_if_attached(const CardHeader& card) {
    if (state.card.load() == &card) {
        detach_card();
    }
}

}  // namespace

bool is_node_path(const char* path) {
    return state.card.load() != nullptr && path != nullptr && std::strcmp(path, state.node) == 0;
}

bool is_node_fd(int fd) {
    return state.card.load() != nullptr && find_descriptor(fd) != nullptr;
}

bool touches_node_window(const void* address, std::size_t length) {
    if (state.window == nullptr) {
        return false;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(address);
    const auto window = reinterpret_cast<std::uintptr_t>(state.window);
    return start < window + WINDOW_SIZE && window < start + (length == 0 ? 1 : length);
}

int node_open(int flags, unsigned mode, int dirfd) {
    const CallFault& fault = state.card.load()->stand_in.open;
    int fd = -1;
    int error = 0;
    if (fault.active) {
        error = fault.error;
    } else {
        // The card's own file, so that every process of one card sees one inode (flock, fstat)
        // and two cards never share one. O_APPEND: a stray write lands past the card.
        fd = real_calls().open(state.state_file,
                               (flags & O_ACCMODE) | (flags & O_CLOEXEC) | O_APPEND);
        if (fd < 0) {
            error = errno;
        } else if (!remember_descriptor(fd)) {
            real_calls().close(fd);
            fd = -1;
            error = EMFILE;
        }
    }
    state.model->record_driver_call(
        DriverCall::Open, {static_cast<std::uint32_t>(flags), mode, as_argument(dirfd), 0, 0, 0},
        fd, error);
    if (fd < 0) {
        errno = error;
    }
    return fd;
}

void node_identity(struct stat& status) {
    const StandInConfig& config = state.card.load()->stand_in;
    status.st_ctim.tv_sec = static_cast<time_t>(config.node_made_seconds);
    status.st_ctim.tv_nsec = static_cast<long>(config.node_made_nanoseconds);
}

int node_ioctl(int fd, unsigned long request, unsigned long argument) {
    const StandInConfig& config = state.card.load()->stand_in;
    NodeDescriptor& descriptor = *find_descriptor(fd);
    const CallFault* fault = request == IOCTL_ATTACH   ? &config.attach
                             : request == IOCTL_SET_ID ? &config.set_id
                                                       : nullptr;
    std::int64_t result = -1;
    int error = 0;
    if (fault == nullptr) {
        error = ENOTTY;
    } else if (fault->active) {
        result = fault->result;
        error = fault->error;
    } else if (argument != 0 || (request == IOCTL_SET_ID && !descriptor.attached)) {
        error = EINVAL;
    } else {
        result = 0;
        descriptor.attached = descriptor.attached || request == IOCTL_ATTACH;
    }
    state.model->record_driver_call(DriverCall::Ioctl,
                                    {as_argument(fd), request, argument, 0, 0, 0}, result, error);
    if (error != 0) {
        errno = error;
    }
    return static_cast<int>(result);
}

void* node_mmap(void* address, std::size_t length, int prot, int flags, int fd, off_t offset) {
    const StandInConfig& config = state.card.load()->stand_in;
    const int type = flags & MAP_TYPE;
    void* base = nullptr;
    int error = 0;
    if (config.mmap.active) {
        error = config.mmap.error;
    } else if (length != WINDOW_SIZE || offset != 0 ||
               (type != MAP_SHARED && type != MAP_SHARED_VALIDATE)) {
        error = EINVAL;
    } else if (state.window != nullptr) {
        error = EBUSY;
    } else {
        base = config.window == WindowMode::Trapped
                   ? map_trapped_window(WINDOW_SIZE, AccessHandler{read_register, write_register,
                                                                   &*state.model, peek_register})
                   : map_frozen_window(prot);
        if (base == nullptr) {
            error = errno;
        } else {
            state.window = base;
            state.window_mode = config.window;
        }
    }
    const std::int64_t result = base == nullptr ? -1 : reinterpret_cast<std::intptr_t>(base);
    state.model->record_driver_call(
        DriverCall::Mmap,
        {reinterpret_cast<std::uintptr_t>(address), length, static_cast<std::uint32_t>(prot),
         static_cast<std::uint32_t>(flags), as_argument(fd), as_argument(offset)},
        result, error);
    if (base == nullptr) {
        errno = error;
        return MAP_FAILED;
    }
    return base;
}

int node_munmap(void* address, std::size_t length) {
    const CallFault& fault = state.card.load()->stand_in.munmap;
    int result = -1;
    int error = 0;
    if (address != state.window || length != WINDOW_SIZE) {
        error = EINVAL;
    } else if (fault.active) {
        error = fault.error;
    } else {
        result = remove_window();
        error = result == 0 ? 0 : errno;
    }
    state.model->record_driver_call(DriverCall::Munmap,
                                    {reinterpret_cast<std::uintptr_t>(address), length, 0, 0, 0, 0},
                                    result, error);
    if (result != 0) {
        errno = error;
    }
    return result;
}

int node_close(int fd) {
    const CallFault& fault = state.card.load()->stand_in.close;
    find_descriptor(fd)->used = false;
    int result = real_calls().close(fd);
    int error = result == 0 ? 0 : errno;
    if (fault.active) {
        result = -1;
        error = fault.error;
    }
    state.model->record_driver_call(DriverCall::Close, {as_argument(fd), 0, 0, 0, 0, 0}, result,
                                    error);
    if (result != 0) {
        errno = error;
    }
    return result;
}

std::expected<void, std::string> attach_card(Card& card, std::string_view node_path) {
    if (node_path.empty() || node_path.size() >= NODE_PATH_CAPACITY ||
        node_path.find('\0') != std::string_view::npos) {
        return std::unexpected(fmt::format("unusable node path '{}'", node_path));
    }
    char state_file[PATH_MAX];
    if (realpath(card.path().c_str(), state_file) == nullptr) {
        return std::unexpected(fmt::format("cannot find the card's state file {}: {}", card.path(),
                                           std::strerror(errno)));
    }
    detach_card();
    CardHeader& header = card.header();
    std::memcpy(state.state_file, state_file, sizeof state.state_file);
    std::memset(state.node, 0, sizeof state.node);
    node_path.copy(state.node, node_path.size());
    std::memcpy(header.stand_in.node, state.node, sizeof state.node);
    state.model.emplace(&header);
    card.set_release_callback(release_if_attached);
    state.card.store(&header);
    return {};
}

void detach_card() {
    if (state.card.load() == nullptr) {
        return;
    }
    if (state.window != nullptr) {
        remove_window();
        state.window = nullptr;
    }
    for (NodeDescriptor& descriptor : state.descriptors) {
        descriptor = NodeDescriptor{};
    }
    state.card.store(nullptr);
    state.model.reset();
}

void* attached_window() {
    return state.window;
}

}  // namespace vek_sim
