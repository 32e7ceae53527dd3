/*
 * Checks is_valid_utf8 and lossy_utf8 together on one table of well-formed and ill-formed byte
 * strings, including the edge code points either side of each range limit.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "vek_error/utf8.hpp"

namespace {

using namespace std::string_view_literals;

// One row: a label for failures, the input bytes, the expected validity, and the expected lossy
// rendering.
struct Utf8Case {
    std::string_view name;
    std::string_view bytes;
    bool valid;
    std::string_view lossy;  // as lossy_utf8 renders the bytes (U+FFFD in UTF-8 for each bad one)
};

TEST(Utf8, ChecksAndRendersWellFormedAndIllFormedSequences) {
    // Each rejected byte that could not continue a sequence gets its own U+FFFD. \xE0\x9F\xBF
    // fails at the second byte, so E0, 9F and BF are replaced one by one (three marks), while a
    // cut-short prefix such as \xE2\x82 before A is replaced as one unit.
    const Utf8Case cases[] = {
        {"empty", ""sv, true, ""sv},
        {"ascii with NUL", "a\0b"sv, true, "a\0b"sv},
        {"two bytes", "caf\xC3\xA9"sv, true, "caf\xC3\xA9"sv},
        {"three bytes", "\xE2\x82\xAC"sv, true, "\xE2\x82\xAC"sv},
        {"lowest three bytes", "\xE0\xA0\x80"sv, true, "\xE0\xA0\x80"sv},
        {"last before surrogates", "\xED\x9F\xBF"sv, true, "\xED\x9F\xBF"sv},
        {"four bytes", "\xF0\x9F\x98\x80"sv, true, "\xF0\x9F\x98\x80"sv},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF"sv, true, "\xF4\x8F\xBF\xBF"sv},
        {"overlong two bytes", "\xC0\xAF"sv, false, "\uFFFD\uFFFD"sv},
        {"overlong three bytes", "\xE0\x9F\xBF"sv, false, "\uFFFD\uFFFD\uFFFD"sv},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF"sv, false, "\uFFFD\uFFFD\uFFFD\uFFFD"sv},
        {"surrogate", "\xED\xA0\x80"sv, false, "\uFFFD\uFFFD\uFFFD"sv},
        {"above U+10FFFF", "\xF4\x90\x80\x80"sv, false, "\uFFFD\uFFFD\uFFFD\uFFFD"sv},
        {"lead never used", "a\xF5\x80z"sv, false, "a\uFFFD\uFFFDz"sv},
        {"lone continuation", "\x80"sv, false, "\uFFFD"sv},
        {"cut short at the end", "ab\xE2\x82"sv, false, "ab\uFFFD"sv},
        {"cut short inside", "\xF0\x9F\x98z"sv, false, "\uFFFDz"sv},
        {"broken in the third byte", "\xE2\x82\x41"sv, false, "\uFFFDA"sv},
        {"two bad sequences in a row", "\xE2\x82\xF0\x9F"sv, false, "\uFFFD\uFFFD"sv},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Validity must agree with the lossy rendering: the bytes are valid exactly when the
        // rendering equals the input.
        EXPECT_EQ(vek_error::is_valid_utf8(c.bytes), c.valid);
        EXPECT_EQ(vek_error::lossy_utf8(c.bytes), c.lossy);
    }
}

}  // namespace
