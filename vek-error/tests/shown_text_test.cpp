#include "vek_error/shown_text.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using namespace std::string_view_literals;

struct ShownCase {
    std::string_view text;
    std::string_view shown;
};

TEST(ShownText, EscapesEveryControlCharacterAndReplacesInvalidUtf8) {
    const ShownCase cases[] = {
        {"/dev/vek0"sv, "/dev/vek0"sv},
        {"caf\xc3\xa9 \xe2\x82\xac"sv, "caf\xc3\xa9 \xe2\x82\xac"sv},
        {"\0\x01\x07\t\n\x1b[2J\x1f"sv, "\\u{0}\\u{1}\\u{7}\\u{9}\\u{a}\\u{1b}[2J\\u{1f}"sv},
        {"del\x7f"sv, "del\\u{7f}"sv},
        // C1 controls are two bytes in UTF-8; U+00A0 just after them is kept.
        {"\xc2\x80\xc2\x9b\xc2\x9f\xc2\xa0"sv, "\\u{80}\\u{9b}\\u{9f}\xc2\xa0"sv},
        // A lone C1 byte is no character: it is replaced, not escaped.
        {"a\x9b"
         "b"sv,
         "a\xef\xbf\xbd"
         "b"sv},
        {"\\ and \""sv, "\\ and \""sv},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vek_error::shown_text(c.text), c.shown) << c.shown;
    }
}

}  // namespace
