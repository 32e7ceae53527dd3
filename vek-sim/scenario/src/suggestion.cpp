/*
 * Picks a hint for a word that is not valid where it stands. suggestion asks closest_word for the
 * valid word most likely meant; if there is none, it lists every valid word after list_intro.
 * closest_word first tries to complete a prefix of three or more letters. Failing that, it uses
 * edit_distance, which counts a swap of neighbouring letters as one step.
 */
#include "suggestion.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace vek_sim {

// Row i holds the distances from the first i letters of from to each prefix of to. Only three rows
// are kept, so memory grows with the length of to alone. Example: "ab" to "ba" costs 2 by
// substitution, but the swap check gives before[0] + 1 = 1. An empty from returns to.size().
std::size_t edit_distance(std::string_view from, std::string_view to) {
    // Three rows of the usual table: the one before the previous is needed for swaps.
    const std::size_t width = to.size() + 1;
    std::vector<std::size_t> before(width), previous(width), current(width);
    for (std::size_t j = 0; j < width; ++j) {
        previous[j] = j;
    }
    for (std::size_t i = 1; i <= from.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j < width; ++j) {
            const std::size_t substitution = from[i - 1] == to[j - 1] ? 0 : 1;
            current[j] =
                std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + substitution});
            if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1]) {
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
        }
        // Rotates the rows: previous becomes before, and current becomes previous. The oldest row
        // is reused as the next current, which the inner loop overwrites in full.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[to.size()];
}

std::optional<std::string_view> closest_word(std::string_view word,
                                             std::span<const std::string_view> valid) {
    constexpr std::size_t SHORTEST_PREFIX = 3;
    std::optional<std::string_view> extended;
    if (word.size() >= SHORTEST_PREFIX) {
        for (const std::string_view candidate : valid) {
            // Only strictly longer candidates count here, so an exact match is left to the
            // distance pass, where it scores 0.
            if (candidate.size() > word.size() && candidate.starts_with(word) &&
                (!extended || candidate.size() < extended->size())) {
                extended = candidate;
            }
        }
    }
    if (extended) {
        return extended;
    }
    // Example: a 7-letter word allows a distance of 2, and a 4-letter word allows 1. Starting
    // nearest_distance at limit + 1 rejects anything farther. The strict < keeps the earlier
    // candidate on a tie.
    const std::size_t limit = std::max<std::size_t>(1, word.size() / 3);
    std::optional<std::string_view> nearest;
    std::size_t nearest_distance = limit + 1;
    for (const std::string_view candidate : valid) {
        const std::size_t distance = edit_distance(word, candidate);
        if (distance < nearest_distance) {
            nearest = candidate;
            nearest_distance = distance;
        }
    }
    return nearest;
}

std::string suggestion(std::string_view word, std::span<const std::string_view> valid,
                       std::string_view list_intro) {
    if (const auto closest = closest_word(word, valid)) {
        return fmt::format("; did you mean '{}'?", *closest);
    }
    return fmt::format("; expected {}: {}", list_intro, fmt::join(valid, ", "));
}

}  // namespace vek_sim
