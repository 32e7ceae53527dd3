/*
 * Lays out the tool's help screen for a terminal of a given width, without using the tool's own
 * code, so that the arguments fuzzer can compare against it. The about line is word-wrapped to the
 * width, then come the usage line and one entry per option. When the width allows, each help text
 * sits beside its option from column 25 and wraps there. Otherwise it goes on the next line,
 * indented ten spaces, with a blank line between entries.
 */
#include "expected_help_screen.hpp"

#include <algorithm>
#include <vector>

namespace fuzz {

namespace {

// The options as the help screen lists them: the option column and the help text.
struct Entry {
    std::string_view option;
    std::string_view help;
};
constexpr Entry ENTRIES[] = {
    {"      --device <DEVICE>", "[default: /dev/vek0]"},
    {"      --tile <TILE>",
     "Logical tiles to inspect. Defaults to every tile with nonzero exchange state or an "
     "exception, plus tiles 0 through 3"},
    {"      --program-counter", "Also stop context zero briefly to recover its program counter"},
    {"      --workers",
     "Read worker status and operand pointers instead of supervisor exchange registers"},
    {"  -h, --help", "Print help"},
};
// The longest option ("      --program-counter") and two spaces.
constexpr std::size_t TEXT_COLUMN = 25;
constexpr std::size_t TEXT_BELOW_INDENT = 10;

// Lines of at most `room` columns, each as many words as fit, or one word that does not.
std::vector<std::string> fill(std::string_view text, std::size_t room) {
    // Greedy wrapping: a word starts a new line only when the current line already holds text. So
    // a word longer than room stands alone on its own line, and empty text gives one empty line.
    std::vector<std::string> lines(1);
    std::size_t used = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(' ', start);
        end = end == std::string_view::npos ? text.size() : end;
        const std::string_view word = text.substr(start, end - start);
        if (used > 0 && used + 1 + word.size() > room) {
            lines.emplace_back();
            used = 0;
        } else if (start > 0) {
            lines.back() += ' ';
            ++used;
        }
        lines.back() += word;
        used += word.size();
        start = end + 1;
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines, std::size_t indent) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            out += std::string(indent, ' ');
        }
        out += lines[i] + "\n";
    }
    return out;
}

}  // namespace

std::string expected_help_screen(std::string_view program, std::size_t width) {
    // Widths above 100 are laid out as 100.
    width = std::min<std::size_t>(width, 100);
    std::string out =
        joined(fill("Read live VEK7N exchange state without resetting the device", width), 0);
    out += "\nUsage: " + std::string(program) + " [OPTIONS]\n\nOptions:\n";
    // The beside layout needs at least 50 columns; at width 49, every help text goes below its
    // option. This also keeps width - TEXT_COLUMN from underflowing.
    const bool beside = width >= 2 * TEXT_COLUMN;
    bool first = true;
    for (const auto& entry : ENTRIES) {
        if (beside) {
            std::string option(entry.option);
            option.resize(TEXT_COLUMN, ' ');
            out += option + joined(fill(entry.help, width - TEXT_COLUMN), TEXT_COLUMN);
        } else {
            out += first ? "" : "\n";
            out +=
                std::string(entry.option) + "\n" + std::string(TEXT_BELOW_INDENT, ' ') +
                joined(fill(entry.help, width > TEXT_BELOW_INDENT ? width - TEXT_BELOW_INDENT : 0),
                       TEXT_BELOW_INDENT);
        }
        first = false;
    }
    return out;
}

}  // namespace fuzz
