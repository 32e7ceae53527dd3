// Making, finding and removing windows, several at once, from several threads.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "recording_model.hpp"

namespace vek_sim::trap_test {
namespace {

// Checks the trapped-window API from the outside. Mapping checks its handler, its length and the
// table limit. is_trapped_window judges overlap at both edges of a range, and unmap takes a live
// base exactly once. Accesses keep the program's errno and reach the right handler, from one
// thread or two. Each test builds a RecordingModel or a CountingModel, maps a window over its
// handler (through TrappedWindow or map_trapped_window), touches words in the window, and then
// compares what the model recorded or counted.
TEST(TrappedWindowMap, GivesAPageAlignedWindowThatTrapsItsWholeRange) {
    RecordingModel model;
    const TrappedWindow window(model.handler());
    ASSERT_NE(window.base(), nullptr);
    // The header maps windows in whole 4096-byte pages, so the base lands on a page boundary.
    EXPECT_EQ(window.address(0) % 4096, 0U);

    const auto* base = static_cast<const std::uint8_t*>(window.base());
    EXPECT_TRUE(is_trapped_window(base, WINDOW_SIZE));
    EXPECT_TRUE(is_trapped_window(base + WINDOW_SIZE - 1, 1));
    EXPECT_TRUE(is_trapped_window(base - 1, 2));  // overlaps by its last byte
    // A half-open range that ends exactly at base covers no byte of the window.
    EXPECT_FALSE(is_trapped_window(base - 1, 1));
    EXPECT_FALSE(is_trapped_window(base + WINDOW_SIZE, 16));
    // A zero length covers no byte, so even the base itself is not in the range.
    EXPECT_FALSE(is_trapped_window(base, 0));
    // A length that runs past the end of the address space still overlaps, without wrapping.
    EXPECT_TRUE(is_trapped_window(base + 16, SIZE_MAX));
    // Here start plus length wraps to base + WINDOW_SIZE - 2, inside the window, yet the range
    // starts past the end and must be judged false.
    EXPECT_FALSE(is_trapped_window(base + WINDOW_SIZE, SIZE_MAX - 1));

    // Reads of the first and last word go through the model's read and return the pattern it gives
    // for each offset.
    EXPECT_EQ(window.word(0), RecordingModel::pattern(0));
    EXPECT_EQ(window.word(WINDOW_SIZE - 4), RecordingModel::pattern(0x7FFFC));
}

TEST(TrappedWindowMap, RefusesAHandlerWithoutReadOrWrite) {
    RecordingModel model;
    AccessHandler no_read = model.handler();
    no_read.read = nullptr;
    AccessHandler no_write = model.handler();
    no_write.write = nullptr;
    for (const AccessHandler& handler : {no_read, no_write}) {
        // errno is cleared before each call, so a stale EINVAL cannot make the check pass.
        errno = 0;
        EXPECT_EQ(map_trapped_window(WINDOW_SIZE, handler), nullptr);
        EXPECT_EQ(errno, EINVAL);
    }
}

TEST(TrappedWindowMap, RefusesALengthThatIsNotWholePages) {
    RecordingModel model;
    // 0 and 100 are not whole pages, 4097 is one byte past a page, and the last is whole pages but
    // above MAX_TRAPPED_WINDOW_LENGTH, so each breaks a different rule.
    for (const std::size_t length :
         {std::size_t{0}, std::size_t{100}, std::size_t{4097}, MAX_TRAPPED_WINDOW_LENGTH + 4096}) {
        errno = 0;
        EXPECT_EQ(map_trapped_window(length, model.handler()), nullptr) << length;
        EXPECT_EQ(errno, EINVAL) << length;
    }
}

TEST(TrappedWindowMap, AWindowTrapsItsOwnLength) {
    RecordingModel model;
    constexpr std::size_t TWO_PAGES = 0x2000;
    const TrappedWindow small(model.handler(), TWO_PAGES);
    ASSERT_NE(small.base(), nullptr);
    const auto* base = static_cast<const std::uint8_t*>(small.base());
    EXPECT_TRUE(is_trapped_window(base + TWO_PAGES - 1, 1));
    // For 0x2000 bytes the last trapped byte is 0x1FFF; 0x2000 is already outside.
    EXPECT_FALSE(is_trapped_window(base + TWO_PAGES, 1));
    EXPECT_EQ(small.word(0x1FFC), RecordingModel::pattern(0x1FFC));
}

TEST(TrappedWindowMap, SeveralWindowsEachReachTheirOwnModel) {
    std::vector<std::unique_ptr<RecordingModel>> models;
    std::vector<std::unique_ptr<TrappedWindow>> windows;
    // Fills every slot of the table, each window with its own model, so each access below must be
    // routed by address alone.
    for (std::size_t i = 0; i < MAX_TRAPPED_WINDOWS; ++i) {
        models.push_back(std::make_unique<RecordingModel>());
        windows.push_back(std::make_unique<TrappedWindow>(models.back()->handler()));
        ASSERT_NE(windows.back()->base(), nullptr) << "window " << i;
    }
    for (std::uint32_t i = 0; i < MAX_TRAPPED_WINDOWS; ++i) {
        // Offset and value differ per window (window 3 writes 0x103 at offset 12), so a write sent
        // to the wrong model shows up as a wrong entry.
        windows[i]->word(4 * i) = 0x100 + i;
    }
    for (std::uint32_t i = 0; i < MAX_TRAPPED_WINDOWS; ++i) {
        const std::vector<Access> expected = {write_of(4 * i, 0x100 + i)};
        EXPECT_EQ(models[i]->accesses(), expected) << "window " << i;
    }

    // One more than the table holds is refused, and a freed slot is taken again.
    RecordingModel extra;
    errno = 0;
    // With MAX_TRAPPED_WINDOWS mapped already, one more is refused with ENOMEM.
    EXPECT_EQ(map_trapped_window(WINDOW_SIZE, extra.handler()), nullptr);
    EXPECT_EQ(errno, ENOMEM);
    windows[3].reset();
    const TrappedWindow again(extra.handler());
    ASSERT_NE(again.base(), nullptr);
    EXPECT_EQ(again.word(8), RecordingModel::pattern(8));
    // The refused map led to no access, so the model saw only the read at offset 8.
    EXPECT_EQ(extra.access_count(), 1U);
}

TEST(TrappedWindowUnmap, TakesOnlyAWindowsBaseOnce) {
    RecordingModel model;
    void* base = map_trapped_window(WINDOW_SIZE, model.handler());
    ASSERT_NE(base, nullptr);
    // An address one page inside a live window is not its base, so unmap refuses it, as it refuses
    // a stack address and null.
    auto* inside = static_cast<std::uint8_t*>(base) + 4096;
    int local = 0;
    for (void* wrong :
         {static_cast<void*>(inside), static_cast<void*>(&local), static_cast<void*>(nullptr)}) {
        errno = 0;
        EXPECT_EQ(unmap_trapped_window(wrong), -1);
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_TRUE(is_trapped_window(base, 1));
    EXPECT_EQ(unmap_trapped_window(base), 0);
    EXPECT_FALSE(is_trapped_window(base, WINDOW_SIZE));
    errno = 0;
    EXPECT_EQ(unmap_trapped_window(base), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST(TrappedWindowAccess, KeepsTheProgramsErrno) {
    // The model sets errno on every access; the program must not see it.
    RecordingModel model;
    const TrappedWindow window(model.handler());
    ASSERT_NE(window.base(), nullptr);
    // Each access is preceded by a distinct errno, so any change made during the fault would show.
    errno = ENOENT;
    window.word(0) = 1;
    EXPECT_EQ(errno, ENOENT);
    errno = EAGAIN;
    EXPECT_EQ(window.word(0), 1U);
    EXPECT_EQ(errno, EAGAIN);
    // The stepped path, through a 16-bit store.
    errno = ERANGE;
    *reinterpret_cast<volatile std::uint16_t*>(window.address(6)) = 0xBEEF;
    EXPECT_EQ(errno, ERANGE);
    // The 16-bit store at offset 6 is the high half of word 4: the model gets 0xBEEF above the low
    // 16 bits of word 4's pattern.
    EXPECT_EQ(model.at(4), (0xBEEFU << 16) | (RecordingModel::pattern(4) & 0xFFFF));
}

// A model that only counts, safe from any number of threads.
struct CountingModel {
    // Atomic, since in the test below two threads fault into the window at once and the handler
    // runs in the thread that faulted.
    std::atomic<std::uint64_t> reads{0};
    std::atomic<std::uint64_t> writes{0};
    std::atomic<std::uint64_t> written_sum{0};

    AccessHandler handler() {
        return AccessHandler{[](void* context, std::uint32_t offset) {
                                 static_cast<CountingModel*>(context)->reads.fetch_add(1);
                                 // Returning the offset lets a caller check that each load got the
                                 // word it asked for.
                                 return offset;
                             },
                             [](void* context, std::uint32_t, std::uint32_t value) {
                                 auto& self = *static_cast<CountingModel*>(context);
                                 self.writes.fetch_add(1);
                                 // Every write in the test stores 1, so written_sum equals the
                                 // write count when no write is lost.
                                 self.written_sum.fetch_add(value);
                             },
                             this};
    }
};

TEST(TrappedWindowAccess, DecodedAccessesFromSeveralThreadsAllArrive) {
    CountingModel model;
    const TrappedWindow window(model.handler());
    ASSERT_NE(window.base(), nullptr);
    constexpr std::uint32_t PER_THREAD = 20000;
    std::atomic<std::uint32_t> wrong_reads{0};
    auto work = [&](std::uint32_t first_word) {
        for (std::uint32_t i = 0; i < PER_THREAD; ++i) {
            // Offsets stay on whole words within the first 4096 bytes. One thread starts at word 0
            // and the other at word 512, so both touch the same words over time.
            const std::uint32_t offset = ((first_word + i) % 1024) * 4;
            if (window.word(offset) != offset) {
                wrong_reads.fetch_add(1);
            }
            window.word(offset) = 1;
        }
    };
    std::thread other(work, 512);
    work(0);
    other.join();
    EXPECT_EQ(wrong_reads.load(), 0U);
    // Two threads of PER_THREAD rounds, each round one read and one write: 40000 of each.
    EXPECT_EQ(model.reads.load(), 2U * PER_THREAD);
    EXPECT_EQ(model.writes.load(), 2U * PER_THREAD);
    EXPECT_EQ(model.written_sum.load(), 2U * PER_THREAD);
}

}  // namespace
}  // namespace vek_sim::trap_test
