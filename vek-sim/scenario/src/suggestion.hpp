#pragma once

// What to tell a writer of a scenario who used a word that is not valid where it stands.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vek_sim {

// The number of single-letter insertions, deletions, substitutions and swaps of neighbouring
// letters that turn one word into the other.
std::size_t edit_distance(std::string_view from, std::string_view to);

// The valid word that `word` most likely meant: the shortest one that begins with it (for a word
// of three letters or more), else the nearest by edit distance when at most a third of the
// word's letters (at least one) differ; the earlier one on a tie.
std::optional<std::string_view> closest_word(std::string_view word,
                                             std::span<const std::string_view> valid);

// "; did you mean 'status-word'?", or the list of valid words when none is close:
// "; expected one of: state, m, special" (`list_intro` replaces "one of").
std::string suggestion(std::string_view word, std::span<const std::string_view> valid,
                       std::string_view list_intro = "one of");

}  // namespace vek_sim
