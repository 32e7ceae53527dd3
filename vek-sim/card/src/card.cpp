/*
 * Creates, opens and releases the shared file mapping behind a Card. The file is a CardHeader
 * followed by page-aligned regions for the live tiles, the tiles as loaded and the access log,
 * placed by layout_for. create sizes a file, fills in the header, loads the scenario and writes
 * the magic last. open checks an existing file's prefix and its mapped header against the same
 * layout before using it. A Card owns the mapping: moves hand it over, and release calls the
 * release callback before unmapping and removes a temporary file.
 */
#include "vek_sim/card.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "card_loader.hpp"
#include "vek_sim/access_lock.hpp"

namespace vek_sim {
namespace {

// Rounds up to a multiple of alignment, which must be non-zero. For example align_up(5000, 4096)
// is 8192 and align_up(4096, 4096) stays 4096.
constexpr std::uint64_t align_up(std::uint64_t value, std::uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

struct Layout {
    std::uint64_t tiles;
    std::uint64_t initial_tiles;
    std::uint64_t access_log;
    std::uint64_t size;
};

// Each region starts on a 4096-byte boundary, so the tiles, their copy as loaded and the access
// log never share a page. The copy has the same size as the tiles. With access_capacity 0 the log
// region is empty and size equals access_log.
Layout layout_for(std::uint32_t tile_count, std::uint64_t access_capacity) {
    Layout layout{};
    const std::uint64_t tiles_size = sizeof(TileSlot) * tile_count;
    layout.tiles = align_up(sizeof(CardHeader), 4096);
    layout.initial_tiles = align_up(layout.tiles + tiles_size, 4096);
    layout.access_log = align_up(layout.initial_tiles + tiles_size, 4096);
    layout.size = align_up(layout.access_log + sizeof(AccessRecord) * access_capacity, 4096);
    return layout;
}

// Reads errno when called, so it must run before anything else that can change errno.
std::string os_error(std::string_view what, const std::string& path) {
    return fmt::format("{} {}: {}", what, path, std::strerror(errno));
}

// The start of a CardHeader, read before the file is mapped.
struct HeaderPrefix {
    // Read with pread to check the file before it is mapped. The static_assert below keeps
    // file_size at CardHeader's offset.
    char magic[8];
    std::uint32_t version;
    std::uint32_t tile_count;
    std::uint64_t file_size;
};
static_assert(offsetof(CardHeader, file_size) == offsetof(HeaderPrefix, file_size));

// The 5 characters ".card" after XXXXXX match the suffix length given to mkstemps in create.
std::string temporary_path() {
    const char* directory = std::getenv("TMPDIR");
    return fmt::format("{}/vek-sim-XXXXXX.card", directory && *directory ? directory : "/tmp");
}

}  // namespace

Card::Card(CardHeader* header, std::size_t size, std::string path, bool temporary)
    : header_(header), size_(size), path_(std::move(path)), temporary_(temporary), model_(header) {}

// A moved-from Card keeps a null header_ and a false temporary_, so its release neither unmaps nor
// unlinks.
Card::Card(Card&& other) noexcept
    : header_(std::exchange(other.header_, nullptr)),
      size_(other.size_),
      path_(std::move(other.path_)),
      temporary_(std::exchange(other.temporary_, false)),
      model_(other.model_),
      release_callback_(std::exchange(other.release_callback_, nullptr)) {}

// The old mapping is released first, running its callback and unlinking it if temporary, before
// the other card's is taken.
Card& Card::operator=(Card&& other) noexcept {
    if (this != &other) {
        release();
        header_ = std::exchange(other.header_, nullptr);
        size_ = other.size_;
        path_ = std::move(other.path_);
        temporary_ = std::exchange(other.temporary_, false);
        model_ = other.model_;
        release_callback_ = std::exchange(other.release_callback_, nullptr);
    }
    return *this;
}

Card::~Card() {
    release();
}

// The callback runs before munmap so that whoever serves the card stops before the memory goes.
// Nulling header_ makes a second call do nothing.
void Card::release() {
    if (header_ == nullptr) {
        return;
    }
    if (release_callback_ != nullptr) {
        release_callback_(*header_);
    }
    munmap(header_, size_);
    header_ = nullptr;
    if (temporary_) {
        unlink(path_.c_str());
    }
}

std::expected<Card, std::string> Card::create(const Scenario& scenario,
                                              const std::string& state_path) {
    const Layout layout = layout_for(scenario.tile_count, scenario.log_capacity);
    const bool temporary = state_path.empty();
    std::string path = temporary ? temporary_path() : state_path;
    // An existing file is truncated in place, never replaced: its inode is the card's identity
    // (the node's descriptors are descriptors of this file), and reloading keeps it.
    const int fd = temporary ? mkstemps(path.data(), 5)
                             : ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return std::unexpected(os_error("cannot create card state file", path));
    }
    // The message is built while errno still holds the failure, before unlink can change it. Only
    // a temporary file is removed; a named one stays, truncated.
    auto give_up = [&](std::string_view what) {
        auto error = os_error(what, path);
        if (temporary) {
            unlink(path.c_str());
        }
        return std::unexpected(std::move(error));
    };
    if (ftruncate(fd, static_cast<off_t>(layout.size)) != 0) {
        // give_up is called before close for the same errno reason.
        auto error = give_up("cannot size card state file");
        ::close(fd);
        return error;
    }
    // A shared mapping stays valid after its descriptor is closed.
    void* base = ::mmap(nullptr, layout.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (base == MAP_FAILED) {
        return give_up("cannot map card state file");
    }
    auto* header = static_cast<CardHeader*>(base);
    // The file was just truncated and extended, so it reads as zeros and every header field not
    // set here starts at 0.
    header->version = CARD_LAYOUT_VERSION;
    header->tile_count = scenario.tile_count;
    header->file_size = layout.size;
    header->access_capacity = scenario.log_capacity;
    header->tiles_offset = layout.tiles;
    header->initial_tiles_offset = layout.initial_tiles;
    header->access_log_offset = layout.access_log;
    make_access_lock(header->access_lock);
    load_scenario(scenario, *header);
    // The magic goes in last: a file whose loading was cut short is not taken for a card.
    std::memcpy(header->magic, CARD_MAGIC, sizeof CARD_MAGIC);
    return Card(header, layout.size, std::move(path), temporary);
}

std::expected<Card, std::string> Card::from_text(std::string_view scenario_text) {
    auto scenario = parse_scenario(scenario_text);
    if (!scenario) {
        return std::unexpected(scenario.error().message());
    }
    return create(*scenario);
}

// Checks in two stages. Before mapping: size, magic, version, and a file_size no larger than the
// file. After mapping: the tile count and offsets must equal what layout_for gives.
std::expected<Card, std::string> Card::open(const std::string& state_path) {
    const int fd = ::open(state_path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(os_error("cannot open card state file", state_path));
    }
    struct stat info {};
    HeaderPrefix probe{};
    const bool readable = fstat(fd, &info) == 0 &&
                          static_cast<std::size_t>(info.st_size) >= sizeof(CardHeader) &&
                          pread(fd, &probe, sizeof probe, 0) == static_cast<ssize_t>(sizeof probe);
    if (!readable || std::memcmp(probe.magic, CARD_MAGIC, sizeof CARD_MAGIC) != 0 ||
        probe.version != CARD_LAYOUT_VERSION ||
        probe.file_size > static_cast<std::uint64_t>(info.st_size)) {
        ::close(fd);
        return std::unexpected(fmt::format("{} is not a card state file", state_path));
    }
    // Bytes written through a node descriptor land past the card (it is opened O_APPEND) and are
    // left out of the mapping.
    const auto size = static_cast<std::size_t>(probe.file_size);
    void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (base == MAP_FAILED) {
        return std::unexpected(os_error("cannot map card state file", state_path));
    }
    auto* header = static_cast<CardHeader*>(base);
    // The offsets must match what create would write exactly. A tile count of 0 or above MAX_TILES
    // is refused.
    const Layout expected = layout_for(header->tile_count, header->access_capacity);
    if (header->tile_count == 0 || header->tile_count > MAX_TILES ||
        expected.size != header->file_size || expected.tiles != header->tiles_offset ||
        expected.initial_tiles != header->initial_tiles_offset ||
        expected.access_log != header->access_log_offset) {
        munmap(base, size);
        return std::unexpected(fmt::format("{} is not a card state file", state_path));
    }
    // Passed as not temporary, so a Card from open never deletes its file.
    return Card(header, size, state_path, false);
}

const TileSlot& Card::initial_tile(std::uint32_t tile) const {
    return reinterpret_cast<const TileSlot*>(reinterpret_cast<const char*>(header_) +
                                             header_->initial_tiles_offset)[tile];
}

std::uint8_t Card::context_state(std::uint32_t tile, std::uint32_t context) const {
    return this->tile(tile).contexts[context].state;
}

std::uint32_t Card::m_register(std::uint32_t tile, std::uint32_t context, std::uint32_t reg) const {
    return this->tile(tile).contexts[context].m[reg];
}

std::uint32_t Card::special_register(std::uint32_t tile, std::uint32_t context,
                                     std::uint32_t special) const {
    return this->tile(tile).contexts[context].special[special];
}

std::uint32_t Card::run_break(std::uint32_t tile) const {
    return this->tile(tile).run_break;
}

// Only the records that fit are shown. For example, 1500 accesses recorded with capacity 1000 give
// 1000 records.
std::span<const AccessRecord> Card::accesses() const {
    const auto* records = reinterpret_cast<const AccessRecord*>(
        reinterpret_cast<const char*>(header_) + header_->access_log_offset);
    return {records,
            static_cast<std::size_t>(std::min(header_->log.accesses, header_->access_capacity))};
}

std::span<const DriverCallRecord> Card::driver_calls() const {
    return {header_->calls, static_cast<std::size_t>(std::min<std::uint64_t>(
                                header_->log.driver_calls, DRIVER_CALL_CAPACITY))};
}

// Merges calls into the access order by access_index. A call whose access_index is i goes just
// before access i. The loop runs to records.size() inclusive so that calls made after the last
// kept access follow it.
std::vector<LogEntry> Card::log() const {
    const auto records = accesses();
    const auto calls = driver_calls();
    std::vector<LogEntry> entries;
    entries.reserve(records.size() + calls.size());
    std::size_t next_call = 0;
    for (std::size_t i = 0; i <= records.size(); ++i) {
        while (next_call < calls.size() && calls[next_call].access_index <= i) {
            entries.emplace_back(calls[next_call++]);
        }
        if (i < records.size()) {
            entries.emplace_back(records[i]);
        }
    }
    // Calls made after the access log filled up.
    while (next_call < calls.size()) {
        entries.emplace_back(calls[next_call++]);
    }
    return entries;
}

// Resetting the counts empties both spans. The records stay in the file but are no longer shown.
// Holding the lock keeps a concurrent recorder from writing against half-reset counts.
void Card::clear_log() {
    const AccessLockHold hold(header_->access_lock);
    header_->log = LogCounts{};
}

}  // namespace vek_sim
