#include "similar_name.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace vek_command {

namespace {

// The characters of a UTF-8 text, ASCII letters in lower case, each as its byte sequence.
std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> out;
    for (const char c : text) {
        const bool continuation = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
        if (continuation && !out.empty()) {
            out.back() += c;
        } else {
            out.emplace_back(1, c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        }
    }
    return out;
}

// Jaro similarity as an exact fraction, so that the threshold and ties do not depend on
// rounding: (m/a + m/b + (m - t/2)/m) / 3 for m matching characters and t transposed ones.
struct Similarity {
    std::uint64_t numerator = 0;
    std::uint64_t denominator = 1;

    [[nodiscard]] bool above(const Similarity& other) const {
        return numerator * other.denominator > other.numerator * denominator;
    }
};

Similarity jaro(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    const std::size_t a_size = a.size();
    const std::size_t b_size = b.size();
    // With m at most the shorter length, a length ten times the other's keeps the similarity at
    // or below 0.7; returning early also keeps the fraction's terms small.
    if (a_size == 0 || b_size == 0 || a_size >= 10 * b_size || b_size >= 10 * a_size) {
        return {};
    }
    const std::size_t window = std::max(a_size, b_size) / 2;
    const std::size_t reach = window == 0 ? 0 : window - 1;

    std::vector<bool> a_matched(a_size);
    std::vector<bool> b_matched(b_size);
    std::uint64_t matches = 0;
    for (std::size_t i = 0; i < a_size; ++i) {
        const std::size_t first = i > reach ? i - reach : 0;
        const std::size_t end = std::min(i + reach + 1, b_size);
        for (std::size_t j = first; j < end; ++j) {
            if (!b_matched[j] && a[i] == b[j]) {
                a_matched[i] = true;
                b_matched[j] = true;
                ++matches;
                break;
            }
        }
    }
    if (matches == 0) {
        return {};
    }
    std::uint64_t transposed = 0;
    std::size_t j = 0;
    for (std::size_t i = 0; i < a_size; ++i) {
        if (!a_matched[i]) {
            continue;
        }
        while (!b_matched[j]) {
            ++j;
        }
        transposed += a[i] != b[j] ? 1 : 0;
        ++j;
    }
    const std::uint64_t m = matches;
    const std::uint64_t a_length = a_size;
    const std::uint64_t b_length = b_size;
    // Over the common denominator 6·a·b·m, with t/2 written as transposed/2.
    return {
        2 * m * m * b_length + 2 * m * m * a_length + a_length * b_length * (2 * m - transposed),
        6 * a_length * b_length * m,
    };
}

}  // namespace

std::optional<std::string_view> most_similar(std::string_view word,
                                             std::span<const std::string_view> candidates) {
    const auto word_characters = characters(word);
    std::optional<std::string_view> best;
    Similarity best_similarity{7, 10};  // a suggestion must be above 0.7
    for (const std::string_view candidate : candidates) {
        const Similarity similarity = jaro(word_characters, characters(candidate));
        if (similarity.above(best_similarity)) {
            best = candidate;
            best_similarity = similarity;
        }
    }
    return best;
}

}  // namespace vek_command
