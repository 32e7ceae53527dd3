/*
 * Splits one scenario line into words and gives the line's parser a cursor that consumes them as
 * keywords, numbers, ranges, named values or fixed choices. Only the first failure is recorded,
 * together with the line number. After a failure every consuming call returns nothing without
 * adding errors, so a parser can chain calls and check once. finish then also rejects words left
 * over. parse_unsigned is the number reader shared by number and range.
 */
#include "scenario_line.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "suggestion.hpp"

namespace vek_sim {

// Reads decimal, or hexadecimal after "0x" or "0X", and requires the whole text to be consumed: no
// sign, no blanks. "0x" alone stays decimal because its size is not above 2, and then fails at
// 'x'. Values beyond 64 bits make from_chars report an error, which also yields nullopt.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

ScenarioLine::ScenarioLine(std::size_t number, std::string_view text) : number_(number) {
    // '#' starts a comment anywhere, even inside a word. '\n' is not among the separators, so it
    // would stay inside a word.
    if (const auto hash = text.find('#'); hash != std::string_view::npos) {
        text = text.substr(0, hash);
    }
    std::size_t position = 0;
    while (position < text.size()) {
        const auto start = text.find_first_not_of(" \t\r\v\f", position);
        if (start == std::string_view::npos) {
            break;
        }
        auto stop = text.find_first_of(" \t\r\v\f", start);
        if (stop == std::string_view::npos) {
            stop = text.size();
        }
        words_.push_back(text.substr(start, stop - start));
        position = stop;
    }
}

void ScenarioLine::fail(std::string text) {
    // A later failure never replaces the first one, so the message describes the earliest problem
    // on the line.
    if (!error_) {
        error_ = ScenarioError{number_, std::move(text)};
    }
}

// After an earlier failure this returns nullopt silently. At the end of the line it records
// "missing " followed by what.
std::optional<std::string_view> ScenarioLine::word(std::string_view what) {
    if (error_) {
        return std::nullopt;
    }
    if (at_end()) {
        fail(fmt::format("missing {}", what));
        return std::nullopt;
    }
    return words_[next_++];
}

// This is for optional keywords: it never records an error and advances only on an exact match.
bool ScenarioLine::accept(std::string_view keyword) {
    if (error_ || at_end() || words_[next_] != keyword) {
        return false;
    }
    ++next_;
    return true;
}

// This records either "missing 'kw'" at the end of the line, or the mismatch naming the word
// found.
bool ScenarioLine::expect(std::string_view keyword) {
    const auto found = word(fmt::format("'{}'", keyword));
    if (!found) {
        return false;
    }
    if (*found != keyword) {
        fail(fmt::format("expected '{}', found '{}'", keyword, *found));
        return false;
    }
    return true;
}

std::optional<std::uint32_t> ScenarioLine::number(std::string_view what, std::uint32_t first,
                                                  std::uint32_t last) {
    const auto text = word(what);
    if (!text) {
        return std::nullopt;
    }
    const auto value = parse_unsigned(*text);
    if (!value) {
        fail(fmt::format("invalid {} '{}'", what, *text));
        return std::nullopt;
    }
    // The "does not fit" wording is used only when the allowed range is the full 32 bits. For any
    // narrower range, the out-of-range message below covers oversized values too; for example,
    // 0x100000000 checked against 0..15 reports the range.
    if (*value > UINT32_MAX && first == 0 && last == UINT32_MAX) {
        fail(fmt::format("{} {} does not fit in 32 bits", what, *text));
        return std::nullopt;
    }
    if (*value < first || *value > last) {
        fail(fmt::format("{} {} is out of range {}..{}", what, *text, first, last));
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*value);
}

std::optional<std::uint32_t> ScenarioLine::number_or_name(std::string_view what,
                                                          const ValueNames& names,
                                                          std::uint32_t first, std::uint32_t last) {
    // A word starting with a digit is always parsed as a number, so a name beginning with a digit
    // could never be matched. After an error or at the end, number produces the usual result.
    if (error_ || at_end() || std::isdigit(static_cast<unsigned char>(words_[next_].front()))) {
        return number(what, first, last);
    }
    const std::string_view name = words_[next_++];
    std::vector<std::string_view> valid;
    for (const NamedValue& entry : names.names) {
        // A name whose value lies outside first..last is an error if written, and it is left out
        // of the suggestions.
        if (entry.value < first || entry.value > last) {
            if (entry.name == name) {
                fail(fmt::format("{} {} ({}) is out of range {}..{}", what, name, entry.value,
                                 first, last));
                return std::nullopt;
            }
            continue;
        }
        if (entry.name == name) {
            return entry.value;
        }
        valid.push_back(entry.name);
    }
    // The suggestion offers only the names that were valid in this range.
    fail_unknown(names.what, name, valid, "a number or one of");
    return std::nullopt;
}

// Accepts "A..B" or a single "A", meaning A..A. For example, "3..5" gives {3,5} and "7" gives
// {7,7}, while "5..3" is an empty range and "3.." is invalid because its second part is empty.
std::optional<NumberRange> ScenarioLine::range(std::string_view what, std::uint32_t first,
                                               std::uint32_t last) {
    const auto text = word(what);
    if (!text) {
        return std::nullopt;
    }
    const auto dots = text->find("..");
    // Without "..", both parts are the whole word, which yields a single-value range.
    const std::string_view parts[2] = {text->substr(0, dots), dots == std::string_view::npos
                                                                  ? text->substr(0, dots)
                                                                  : text->substr(dots + 2)};
    std::uint32_t values[2] = {};
    for (int i = 0; i < 2; ++i) {
        const auto value = parse_unsigned(parts[i]);
        if (!value) {
            fail(fmt::format("invalid {} '{}'", what, *text));
            return std::nullopt;
        }
        if (*value < first || *value > last) {
            fail(fmt::format("{} {} is out of range {}..{}", what, parts[i], first, last));
            return std::nullopt;
        }
        values[i] = static_cast<std::uint32_t>(*value);
    }
    if (values[0] > values[1]) {
        fail(fmt::format("empty {} range '{}'", what, *text));
        return std::nullopt;
    }
    return NumberRange{values[0], values[1]};
}

// The list text, such as "'a', 'b' or 'c'", serves both as the wording for a missing word and in
// the mismatch message. On a match the index into choices is returned.
std::optional<std::size_t> ScenarioLine::choice(std::span<const std::string_view> choices) {
    std::string expected;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const char* separator = i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ";
        expected += fmt::format("{}'{}'", separator, choices[i]);
    }
    const auto found = word(expected);
    if (!found) {
        return std::nullopt;
    }
    const auto match = std::find(choices.begin(), choices.end(), *found);
    if (match != choices.end()) {
        return static_cast<std::size_t>(match - choices.begin());
    }
    std::string text = fmt::format("expected {}, found '{}'", expected, *found);
    // A "did you mean" hint is added only when closest_word finds a candidate.
    if (const auto closest = closest_word(*found, choices)) {
        text += fmt::format("; did you mean '{}'?", *closest);
    }
    fail(std::move(text));
    return std::nullopt;
}

void ScenarioLine::fail_unknown(std::string_view what, std::string_view word,
                                std::span<const std::string_view> valid,
                                std::string_view list_intro) {
    fail(fmt::format("unknown {} '{}'{}", what, word, suggestion(word, valid, list_intro)));
}

// Returns true only when no error was recorded and every word was consumed.
bool ScenarioLine::finish() {
    if (!error_ && !at_end()) {
        fail(fmt::format("unexpected '{}' at the end of the line", words_[next_]));
    }
    return !error_;
}

}  // namespace vek_sim
