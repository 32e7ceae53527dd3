// The check of a card after a run, and the state file that holds the card.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "card_test_support.hpp"

namespace vek_sim {
namespace {

using card_test::make_card;
using card_test::TileHost;
using ::testing::ElementsAre;

// Turns the card's differences into their message texts, so that ElementsAre can compare them in
// order and a failure prints readable lines instead of opaque objects.
std::vector<std::string> messages(const std::vector<Difference>& differences) {
    std::vector<std::string> texts;
    for (const Difference& difference : differences) {
        texts.push_back(difference.message());
    }
    return texts;
}

// Four tiles with every supervisor running. Tile 2 context 3 has M4 set to 0x44, and tile 3 starts
// with run-break 1, so its context 0 is stopped by the card from load on.
constexpr const char* RUNNING_CARD =
    "tiles 4\n"
    "default supervisor state 1\n"
    "tile 2 context 3 m 4 0x44\n"
    "tile 3 run-break 1\n";

TEST(CardCheck, AStopAndResumeThatPutEverythingBackLeavesNoDifference) {
    Card card = make_card(RUNNING_CARD);
    TileHost host(card, 2);
    // Bit 3 of the run-break register (1u << 3 = 8) selects context 3, and the status read that
    // follows shows the stop before any instruction runs. Running the instruction without that
    // read would count as an instruction in a running context.
    host.write(TDI_RUN_BREAK, 1u << 3);
    host.read(TDI_STATUS);
    // The empty check at the end shows that this instruction leaves every M register as loaded.
    host.run(3, 0x43408070);
    host.write(TDI_DATA, 0x1234);  // the data register may change
    host.write(TDI_RUN_BREAK, 0);
    host.write(TDI_RESUME, 1u << 3);
    // Tile 3's state 2 came from its load-time run-break, not from this run, so check() must not
    // list it.
    TileHost preset(card, 3);
    EXPECT_EQ(preset.state(0), 2u) << "stopped by the card, not a difference";
    EXPECT_THAT(messages(card.check()), ElementsAre());
}

TEST(CardCheck, ListsEveryChangeTheProgramMayNotCause) {
    Card card = make_card(RUNNING_CARD);
    TileHost tile1(card, 1);
    // Tile 1's context 0 is stopped and its run-break is never cleared or resumed, which gives two
    // differences: its state and its TDI_RUN_BREAK.
    tile1.write(TDI_RUN_BREAK, 1);
    tile1.read(TDI_STATUS);  // stopped and never let go
    TileHost tile2(card, 2);
    // Context 0 was never stopped, so this run is the violation. The data write then makes the
    // get-special into context 3 put 9 into M4 in place of 0x44.
    tile2.run(0, 0x43008070);  // in a running context
    tile2.write(TDI_RUN_BREAK, 1u << 3);
    tile2.read(TDI_STATUS);
    tile2.write(TDI_DATA, 9);
    tile2.run(3, 0x41040070);  // M4 of worker 3 overwritten
    tile2.write(TDI_RUN_BREAK, 0);
    tile2.write(TDI_RESUME, 1u << 3);

    // ElementsAre fixes the order as well as the texts: tile 1 before tile 2, and within a tile
    // the state, register and M-register differences before the violation.
    EXPECT_THAT(messages(card.check()),
                ElementsAre("tile 1 (logical 90) context 0: state 1 at load, now 2",
                            "tile 1 (logical 90): TDI_RUN_BREAK 0x0 at load, now 0x1",
                            "tile 2 (logical 1) context 3: M register 4 0x44 at load, now 0x9",
                            "tile 2 (logical 1) context 0: instruction 0x43008070 run while the "
                            "context was running (register access 4 since load)"));
}

TEST(CardStateFile, KeepsTheCardForAnotherMapping) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("vek-sim-kept-" + std::to_string(getpid())))
            .string();
    {
        // A named path makes create() keep the file after the Card goes, which is why the test
        // removes it itself at the end.
        auto scenario = parse_scenario("tiles 8\ntile 5 context 2 m 1 0x77\n");
        ASSERT_TRUE(scenario);
        auto card = Card::create(*scenario, path);
        ASSERT_TRUE(card) << card.error();
        // The TDI_DATA write is the one access, so a reopened card must show both the register
        // value and a log of size 1.
        card->model().write(debug_offset(5, TDI_DATA), 0xABC);
    }
    ASSERT_TRUE(std::filesystem::exists(path)) << "a named state file outlives its Card";
    {
        auto card = Card::open(path);
        ASSERT_TRUE(card) << card.error();
        EXPECT_EQ(card->tile_count(), 8u);
        EXPECT_EQ(card->m_register(5, 2, 1), 0x77u);
        EXPECT_EQ(card->tile(5).data, 0xABCu);
        ASSERT_EQ(card->accesses().size(), 1u);
        EXPECT_EQ(card->accesses()[0].value, 0xABCu);
    }
    std::filesystem::remove(path);
}

TEST(CardStateFile, TemporaryFileGoesWithTheCard) {
    std::string path;
    {
        Card card = make_card("tiles 1\n");
        path = card.path();
        EXPECT_TRUE(std::filesystem::exists(path));
        // The moved-to Card takes over the same path. Once both objects leave the scope the
        // temporary file is gone.
        Card moved = std::move(card);
        EXPECT_EQ(moved.path(), path);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(CardStateFile, OtherFilesAreRefused) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("vek-sim-not-" + std::to_string(getpid())))
            .string();
    // Writes 1 MiB of 'x' (1 << 20 bytes), a file of some size but with no card header, to show
    // that refusal rests on content, not on size.
    std::ofstream(path) << std::string(1 << 20, 'x');
    auto card = Card::open(path);
    ASSERT_FALSE(card);
    EXPECT_EQ(card.error(), path + " is not a card state file");
    std::filesystem::remove(path);

    // With the file removed, the error carries the system's text for the missing file.
    auto missing = Card::open(path);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "cannot open card state file " + path + ": No such file or directory");
}

std::string kept_path(const std::string& name) {
    // The pid in the name keeps concurrent test processes off each other's files.
    return (std::filesystem::temp_directory_path() /
            ("vek-sim-" + name + "-" + std::to_string(getpid())))
        .string();
}

ino_t inode_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

// The node's identity is the state file's inode: a reload truncates the file in place, and the
// card then is what was loaded last, counters, log and check included.
TEST(CardStateFile, ReloadingKeepsTheFilesInodeAndStartsAfresh) {
    const std::string path = kept_path("reload");
    auto first = parse_scenario("tiles 4\ndefault supervisor state 1\n");
    auto second = parse_scenario("tiles 4\ntile 2 context 0 state 3\n");
    ASSERT_TRUE(first && second);
    ino_t inode = 0;
    {
        auto card = Card::create(*first, path);
        ASSERT_TRUE(card) << card.error();
        inode = inode_of(path);
        // Stopping tile 1 without a resume leaves differences. The reload must drop them with
        // everything else.
        card->model().write(debug_offset(1, TDI_RUN_BREAK), 1);
        card->model().read(debug_offset(1, TDI_STATUS));
        ASSERT_FALSE(card->check().empty());
    }
    auto card = Card::create(*second, path);
    ASSERT_TRUE(card) << card.error();
    EXPECT_EQ(inode_of(path), inode);
    EXPECT_EQ(card->counters().accesses, 0u);
    EXPECT_TRUE(card->accesses().empty());
    // The second scenario has no default supervisor state, so tile 1's supervisor is inactive
    // there, unlike in the first load.
    EXPECT_EQ(card->context_state(1, 0), STATE_INACTIVE);
    EXPECT_EQ(card->context_state(2, 0), 3);
    EXPECT_TRUE(card->check().empty()) << "compared with the card as loaded last";
    std::filesystem::remove(path);
}

// Bytes written through a node descriptor land past the card's end (it is opened O_APPEND):
// the card still opens. A file shorter than its header says is refused.
TEST(CardStateFile, BytesPastTheCardAreLeftOutAndAShortFileIsRefused) {
    const std::string path = kept_path("tail");
    auto scenario = parse_scenario("tiles 2\ntile 1 context 0 m 3 0x55\n");
    ASSERT_TRUE(scenario);
    std::uintmax_t size = 0;
    {
        auto card = Card::create(*scenario, path);
        ASSERT_TRUE(card) << card.error();
        // Records the card's own length, so that the appended bytes and the cut below are both
        // measured from it.
        size = std::filesystem::file_size(path);
    }
    std::ofstream(path, std::ios::app) << "a report written into the device\n";
    {
        auto card = Card::open(path);
        ASSERT_TRUE(card) << card.error();
        EXPECT_EQ(card->m_register(1, 0, 3), 0x55u);
        EXPECT_TRUE(card->check().empty());
    }
    // Cutting 4096 bytes leaves the file shorter than its header says, so open() refuses it with
    // the same message as a foreign file.
    std::filesystem::resize_file(path, size - 4096);
    auto card = Card::open(path);
    ASSERT_FALSE(card);
    EXPECT_EQ(card.error(), path + " is not a card state file");
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace vek_sim
