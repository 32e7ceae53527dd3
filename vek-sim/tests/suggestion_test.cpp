// Suggestions for words a scenario writer got wrong.

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "suggestion.hpp"

namespace vek_sim {
namespace {

// Each case is also checked with its two words swapped, so the distance must be symmetric.
TEST(EditDistance, CountsInsertionsDeletionsSubstitutionsAndSwaps) {
    const struct {
        std::string_view from, to;
        std::size_t distance;
    } cases[] = {
        {"", "", 0},
        {"", "abc", 3},
        {"abc", "", 3},
        {"state", "state", 0},
        {"tilez", "tiles", 1},
        {"runing", "running", 1},
        {"EACCESS", "EACCES", 1},
        {"SIGTREM", "SIGTERM", 1},
        {"ab", "ba", 1},
        {"kitten", "sitting", 3},
        {"status", "state", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(edit_distance(c.from, c.to), c.distance) << c.from << " -> " << c.to;
        EXPECT_EQ(edit_distance(c.to, c.from), c.distance) << c.to << " -> " << c.from;
    }
}

// A word that begins a candidate wins over a nearer candidate; among several it begins, the
// shortest wins; otherwise the nearest close enough.
TEST(ClosestWord, PrefersAWordItBeginsThenTheNearestCloseOne) {
    constexpr std::string_view WORDS[] = {"state", "m", "special", "pc", "status-word", "stuck"};
    const struct {
        std::string_view word;
        std::optional<std::string_view> closest;
    } cases[] = {
        {"status", "status-word"},  // begins it, although "state" is nearer
        {"stat", "state"},          // begins both: the shorter
        {"statee", "state"},
        {"spacial", "special"},
        {"st", std::nullopt},  // too short to stand for a longer word, and not near enough
        {"mm", "m"},
        {"colour", std::nullopt},
        {"stuk", "stuck"},
        {"pcs", "pc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(closest_word(c.word, WORDS), c.closest) << c.word;
    }
    constexpr std::string_view TIED[] = {"tiles", "tile"};
    // "tilez" is one edit from both words, and the one listed first wins.
    EXPECT_EQ(closest_word("tilez", TIED), "tiles") << "the earlier one on a tie";
}

TEST(Suggestion, NamesTheClosestWordOrListsThemAll) {
    constexpr std::string_view WORDS[] = {"trapped", "frozen"};
    // With a close word the suggestion names it; otherwise it lists all words in their given
    // order.
    EXPECT_EQ(suggestion("froze", WORDS), "; did you mean 'frozen'?");
    EXPECT_EQ(suggestion("open", WORDS), "; expected one of: trapped, frozen");
    // The third argument replaces the wording before the list.
    EXPECT_EQ(suggestion("open", WORDS, "a number or one of"),
              "; expected a number or one of: trapped, frozen");
}

}  // namespace
}  // namespace vek_sim
