/*
 * Keeps a fixed table of served cards and a table of the node descriptors given out, and carries
 * out the node calls that the interposers forward. add_card fills a free card slot with the node
 * path, the resolved state file and a card model; node_open records each real descriptor of the
 * state file against its card's slot. node_ioctl, node_mmap and node_close find the card again
 * through that descriptor, while node_munmap finds it by the window's address range. Each call
 * consults the card's fault for its step, then the driver's rules, and logs arguments, result and
 * error through the model before setting errno. Stopping a card, by detach_card or the card's
 * release callback, removes its window and forgets its descriptors.
 */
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

// Counts node descriptors open at once across all cards; an open beyond it closes the new real
// descriptor again and fails with EMFILE.
constexpr int MAX_NODE_DESCRIPTORS = 64;

// A slot with `used` false is free, so the zero-initialised table and NodeDescriptor{} are both
// all free slots.
struct NodeDescriptor {
    bool used;
    bool attached;  // the attach request succeeded on it
    int fd;
    int card;  // the index of the card in `state.cards`
};

// One card served at its node.
struct ServedCard {
    // Null marks a free slot. add_card stores it last, once the other fields are set, and
    // stop_serving clears it before resetting the model.
    std::atomic<CardHeader*> card;
    std::optional<CardModel> model;  // a stable address for the trapped window's handler
    // Always NUL-terminated: check_card keeps the path shorter than the capacity and add_card
    // copies it into a zeroed buffer.
    char node[NODE_PATH_CAPACITY];
    char state_file[PATH_MAX];  // absolute: the node's descriptors are descriptors of this file
    // The mapped window's base, or null; node_mmap's EBUSY keeps it to one per card.
    void* window;
    // Tells remove_window how the window was made; it means something only while `window` is set.
    WindowMode window_mode;
};

struct StandIn {
    ServedCard cards[MAX_SERVED_CARDS];
    NodeDescriptor descriptors[MAX_NODE_DESCRIPTORS];
};

// constinit makes the tables zero-initialised at load time, before any constructor runs, so an
// interposer called during another object's static initialisation already finds them empty.
constinit StandIn state{};

// Trapped-window handlers: `model` is the context pointer node_mmap puts in the AccessHandler, the
// card's model.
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

bool is_served(const ServedCard& served) {
    return served.card.load() != nullptr;
}

// The card served at `path`, or null.
ServedCard* card_at(const char* path) {
    if (path == nullptr) {
        return nullptr;
    }
    for (ServedCard& served : state.cards) {
        // Only served slots are compared, because stop_serving leaves a freed slot's node text in
        // place.
        if (is_served(served) && std::strcmp(path, served.node) == 0) {
            return &served;
        }
    }
    return nullptr;
}

NodeDescriptor* find_descriptor(int fd) {
    for (NodeDescriptor& descriptor : state.descriptors) {
        // The `used` check matters because a freed slot keeps its old fd.
        if (descriptor.used && descriptor.fd == fd) {
            return &descriptor;
        }
    }
    return nullptr;
}

bool remember_descriptor(int fd, int card) {
    for (NodeDescriptor& descriptor : state.descriptors) {
        if (!descriptor.used) {
            // `attached` starts false, so each new descriptor needs its own attach before set-ID,
            // even when the card has other attached descriptors.
            descriptor = NodeDescriptor{true, false, fd, card};
            return true;
        }
    }
    return false;
}

ServedCard& card_of(const NodeDescriptor& descriptor) {
    return state.cards[descriptor.card];
}

int index_of(const ServedCard& served) {
    // Pointer difference within state.cards; `served` must be one of its elements.
    return static_cast<int>(&served - state.cards);
}

// The card whose window [address, address + length) touches, or null.
ServedCard* card_of_window(const void* address, std::size_t length) {
    const auto start = reinterpret_cast<std::uintptr_t>(address);
    for (ServedCard& served : state.cards) {
        if (served.window == nullptr) {
            continue;
        }
        const auto window = reinterpret_cast<std::uintptr_t>(served.window);
        // Overlap of half-open ranges, with a zero length taken as one byte. With a window at
        // 0x10000, munmap(0x8ffff, 0) gives 0x8ffff < 0x90000 and 0x10000 < 0x90000, so it
        // touches.
        if (start < window + WINDOW_SIZE && window < start + (length == 0 ? 1 : length)) {
            return &served;
        }
    }
    return nullptr;
}

std::uint64_t as_argument(std::int64_t value) {
    // Negative values such as fd -1 or AT_FDCWD keep their two's-complement bits in the log's
    // unsigned fields.
    return static_cast<std::uint64_t>(value);
}

void* map_frozen_window(const ServedCard& served, int prot) {
    // Mapped read-write through the real call so the snapshot can be written; the caller's
    // protection is applied afterwards.
    void* base = real_calls().mmap(nullptr, WINDOW_SIZE, PROT_READ | PROT_WRITE,
                                   MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        return nullptr;
    }
    auto* words = static_cast<std::uint32_t*>(base);
    for (std::uint32_t i = 0; i < WINDOW_WORDS; ++i) {
        // Word i holds byte offset i * 4. peek is used so taking the snapshot has none of a
        // register read's side effects.
        words[i] = served.model->peek(i * 4);
    }
    if (prot != (PROT_READ | PROT_WRITE) && mprotect(base, WINDOW_SIZE, prot) != 0) {
        const int error = errno;
        // errno is saved around the cleanup so the caller sees mprotect's error, not anything
        // munmap might set.
        real_calls().munmap(base, WINDOW_SIZE);
        errno = error;
        return nullptr;
    }
    return base;
}

int remove_window(ServedCard& served) {
    const int result = served.window_mode == WindowMode::Trapped
                           ? unmap_trapped_window(served.window)
                           : real_calls().munmap(served.window, WINDOW_SIZE);
    // On failure the pointer is kept, so the window is still recorded as mapped.
    if (result == 0) {
        served.window = nullptr;
    }
    return result;
}

// Stops serving one card: its window goes, its descriptors are forgotten.
void stop_serving(ServedCard& served) {
    if (!is_served(served)) {
        return;
    }
    if (served.window != nullptr) {
        remove_window(served);
        // Dropped even when the removal failed: the slot is being freed, and card_of_window must
        // not match it any more.
        served.window = nullptr;
    }
    for (NodeDescriptor& descriptor : state.descriptors) {
        // Only the table entries go; the real descriptors stay open, and their later close goes to
        // the real call.
        if (descriptor.used && descriptor.card == index_of(served)) {
            descriptor = NodeDescriptor{};
        }
    }
    served.card.store(nullptr);
    served.model.reset();
}

// A served card goes away: nothing may touch its memory any more.
void release_if_attached(const CardHeader& card) {
    for (ServedCard& served : state.cards) {
        // Installed as the card's release callback, so it is called with a card that is going
        // away.
        if (served.card.load() == &card) {
            stop_serving(served);
        }
    }
}

}  // namespace

bool is_node_path(const char* path) {
    return card_at(path) != nullptr;
}

bool is_node_fd(int fd) {
    return find_descriptor(fd) != nullptr;
}

bool touches_node_window(const void* address, std::size_t length) {
    return card_of_window(address, length) != nullptr;
}

int node_open(const char* path, int flags, unsigned mode, int dirfd) {
    ServedCard& served = *card_at(path);
    // The scenario's fault comes before the real open: while it is active no descriptor is made
    // and its error is returned.
    const CallFault& fault = served.card.load()->stand_in.open;
    int fd = -1;
    int error = 0;
    if (fault.active) {
        error = fault.error;
    } else {
        // The card's own file, so that every process of one card sees one inode (flock, fstat)
        // and two cards never share one. O_APPEND: a stray write lands past the card.
        fd = real_calls().open(served.state_file,
                               (flags & O_ACCMODE) | (flags & O_CLOEXEC) | O_APPEND);
        if (fd < 0) {
            error = errno;
        } else if (!remember_descriptor(fd, index_of(served))) {
            // The table is full, so the fresh real descriptor is closed again rather than left
            // open untracked.
            real_calls().close(fd);
            fd = -1;
            error = EMFILE;
        }
    }
    // Logged on success and failure alike, with the caller's flags and mode rather than the flags
    // actually used.
    served.model->record_driver_call(
        DriverCall::Open, {static_cast<std::uint32_t>(flags), mode, as_argument(dirfd), 0, 0, 0},
        fd, error);
    if (fd < 0) {
        errno = error;
    }
    return fd;
}

int node_ioctl(int fd, unsigned long request, unsigned long argument) {
    NodeDescriptor& descriptor = *find_descriptor(fd);
    ServedCard& served = card_of(descriptor);
    const StandInConfig& config = served.card.load()->stand_in;
    // Only the two known requests have faults, so an unknown request gets ENOTTY even while a
    // fault is active.
    const CallFault* fault = request == IOCTL_ATTACH   ? &config.attach
                             : request == IOCTL_SET_ID ? &config.set_id
                                                       : nullptr;
    std::int64_t result = -1;
    int error = 0;
    if (fault == nullptr) {
        error = ENOTTY;
    } else if (fault->active) {
        // An active fault supplies both result and error; with an error of 0, errno is left
        // untouched.
        result = fault->result;
        error = fault->error;
    } else if (argument != 0 || (request == IOCTL_SET_ID && !descriptor.attached)) {
        error = EINVAL;
    } else {
        result = 0;
        // Once set it stays set; a later set-ID success keeps it.
        descriptor.attached = descriptor.attached || request == IOCTL_ATTACH;
    }
    served.model->record_driver_call(DriverCall::Ioctl,
                                     {as_argument(fd), request, argument, 0, 0, 0}, result, error);
    if (error != 0) {
        errno = error;
    }
    return static_cast<int>(result);
}

void* node_mmap(void* address, std::size_t length, int prot, int flags, int fd, off_t offset) {
    ServedCard& served = card_of(*find_descriptor(fd));
    const StandInConfig& config = served.card.load()->stand_in;
    // MAP_TYPE isolates the sharing type, so MAP_SHARED_VALIDATE is accepted like MAP_SHARED and
    // MAP_PRIVATE is refused. `address` only goes into the log.
    const int type = flags & MAP_TYPE;
    void* base = nullptr;
    int error = 0;
    // Fault first, then the arguments, then the one-window rule.
    if (config.mmap.active) {
        error = config.mmap.error;
    } else if (length != WINDOW_SIZE || offset != 0 ||
               (type != MAP_SHARED && type != MAP_SHARED_VALIDATE)) {
        error = EINVAL;
    } else if (served.window != nullptr) {
        error = EBUSY;
    } else {
        // The handler keeps the model's address, which stays fixed because the optional lives
        // inside the static table.
        base = config.window == WindowMode::Trapped
                   ? map_trapped_window(WINDOW_SIZE, AccessHandler{read_register, write_register,
                                                                   &*served.model, peek_register})
                   : map_frozen_window(served, prot);
        if (base == nullptr) {
            // errno here is whatever the failing map function left.
            error = errno;
        } else {
            served.window = base;
            served.window_mode = config.window;
        }
    }
    const std::int64_t result = base == nullptr ? -1 : reinterpret_cast<std::intptr_t>(base);
    served.model->record_driver_call(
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
    ServedCard& served = *card_of_window(address, length);
    const CallFault& fault = served.card.load()->stand_in.munmap;
    int result = -1;
    int error = 0;
    // The range is checked before the fault, unlike open and mmap: a partial unmap fails with
    // EINVAL even while a munmap fault is active.
    if (address != served.window || length != WINDOW_SIZE) {
        error = EINVAL;
    } else if (fault.active) {
        error = fault.error;
    } else {
        result = remove_window(served);
        // errno is read straight after the removal, before the logging can change it.
        error = result == 0 ? 0 : errno;
    }
    served.model->record_driver_call(
        DriverCall::Munmap, {reinterpret_cast<std::uintptr_t>(address), length, 0, 0, 0, 0}, result,
        error);
    if (result != 0) {
        errno = error;
    }
    return result;
}

int node_close(int fd) {
    NodeDescriptor& descriptor = *find_descriptor(fd);
    ServedCard& served = card_of(descriptor);
    const CallFault& fault = served.card.load()->stand_in.close;
    // The slot is freed before the real close and whatever its outcome, so the number is never a
    // node descriptor again; an active fault only changes what the caller sees.
    descriptor.used = false;
    int result = real_calls().close(fd);
    int error = result == 0 ? 0 : errno;
    if (fault.active) {
        result = -1;
        error = fault.error;
    }
    served.model->record_driver_call(DriverCall::Close, {as_argument(fd), 0, 0, 0, 0, 0}, result,
                                     error);
    if (result != 0) {
        errno = error;
    }
    return result;
}

namespace {

// The node path checked, and the card's state file found.
std::expected<void, std::string> check_card(Card& card, std::string_view node_path,
                                            char (&state_file)[PATH_MAX]) {
    // Refused: an empty path, one too long to keep with its NUL, or one holding a NUL, which
    // strcmp would treat as a shorter path.
    if (node_path.empty() || node_path.size() >= NODE_PATH_CAPACITY ||
        node_path.find('\0') != std::string_view::npos) {
        return std::unexpected(fmt::format("unusable node path '{}'", node_path));
    }
    // realpath gives an absolute path, so node opens still find the file after a chdir; it fails
    // when the state file does not exist.
    if (realpath(card.path().c_str(), state_file) == nullptr) {
        return std::unexpected(fmt::format("cannot find the card's state file {}: {}", card.path(),
                                           std::strerror(errno)));
    }
    return {};
}

}  // namespace

std::expected<void, std::string> add_card(Card& card, std::string_view node_path) {
    char state_file[PATH_MAX];
    if (auto checked = check_card(card, node_path, state_file); !checked) {
        return checked;
    }
    // Zeroed so the copied path, at most capacity - 1 characters, ends with a NUL.
    char node[NODE_PATH_CAPACITY] = {};
    node_path.copy(node, node_path.size());
    // A card served again, at another node, is served there alone.
    release_if_attached(card.header());
    if (card_at(node) != nullptr) {
        return std::unexpected(fmt::format("node path '{}' already serves a card", node_path));
    }
    ServedCard* free = nullptr;
    for (ServedCard& served : state.cards) {
        // Slots freed by stop_serving are reused, first free slot first.
        if (!is_served(served)) {
            free = &served;
            break;
        }
    }
    if (free == nullptr) {
        return std::unexpected(
            fmt::format("cannot serve more than {} cards in one process", MAX_SERVED_CARDS));
    }
    CardHeader& header = card.header();
    std::memcpy(free->state_file, state_file, sizeof free->state_file);
    std::memcpy(free->node, node, sizeof free->node);
    std::memcpy(header.stand_in.node, node, sizeof node);
    // A fresh model built on this header; emplace replaces any model the slot had before.
    free->model.emplace(&header);
    free->window = nullptr;
    card.set_release_callback(release_if_attached);
    // The slot counts as served only from here, once the state file, node and model are in place.
    free->card.store(&header);
    return {};
}

std::expected<void, std::string> attach_card(Card& card, std::string_view node_path) {
    char state_file[PATH_MAX];
    // Checked before detaching, so a bad node path or a missing state file leaves the cards
    // already served as they were.
    if (auto checked = check_card(card, node_path, state_file); !checked) {
        return checked;
    }
    detach_card();
    return add_card(card, node_path);
}

void detach_card() {
    for (ServedCard& served : state.cards) {
        stop_serving(served);
    }
}

void* attached_window() {
    for (const ServedCard& served : state.cards) {
        // The first slot in table order with a window, which is not necessarily the card attached
        // first.
        if (served.window != nullptr) {
            return served.window;
        }
    }
    return nullptr;
}

}  // namespace vek_sim
