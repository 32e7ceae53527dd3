/*
 * Checks parse_decimal_i64 against a table of texts, each paired with either the value it should
 * give or the exact message it should fail with. The cases cover signs, leading zeros, both int64
 * limits, and stray characters anywhere.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <limits>
#include <string_view>

#include "vek_command/command_line.hpp"

namespace vek_command {
namespace {

// One case: the input and either its value or its error.
struct DecimalCase {
    std::string_view text;
    std::expected<std::int64_t, std::string_view> parsed;
};

TEST(ParseDecimal, TakesOneSignAndDecimalDigitsOnly) {
    constexpr std::string_view EMPTY = "cannot parse integer from empty string";
    constexpr std::string_view DIGIT = "invalid digit found in string";
    constexpr std::string_view LARGE = "number too large to fit in target type";
    constexpr std::string_view SMALL = "number too small to fit in target type";
    constexpr auto MAX = std::numeric_limits<std::int64_t>::max();
    constexpr auto MIN = std::numeric_limits<std::int64_t>::min();
    // The limits pass exactly, while one step beyond either limit overflows toward its own side.
    const DecimalCase cases[] = {
        {"0", 0},
        {"070", 70},
        {"+7", 7},
        {"-0", 0},
        {"-12", -12},
        {"9223372036854775807", MAX},
        {"-9223372036854775808", MIN},
        {"", std::unexpected(EMPTY)},
        {"+", std::unexpected(DIGIT)},
        {"-", std::unexpected(DIGIT)},
        {"+-1", std::unexpected(DIGIT)},
        {" 1", std::unexpected(DIGIT)},
        {"1 ", std::unexpected(DIGIT)},
        {"0x10", std::unexpected(DIGIT)},
        {"20ms", std::unexpected(DIGIT)},
        {"9223372036854775808", std::unexpected(LARGE)},
        {"-9223372036854775809", std::unexpected(SMALL)},
        // The first bad character decides, scanning from the left.
        {"99999999999999999999x", std::unexpected(LARGE)},
        {"1x99999999999999999999", std::unexpected(DIGIT)},
    };
    // The failure message quotes the text, so an empty or spaced input is still visible.
    for (const auto& c : cases) {
        EXPECT_EQ(parse_decimal_i64(c.text), c.parsed) << "'" << c.text << "'";
    }
}

}  // namespace
}  // namespace vek_command
