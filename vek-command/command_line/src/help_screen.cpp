#include "help_screen.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace vek_command {

namespace {

// Where help texts start when they stand below their options.
constexpr std::size_t STACKED_HELP_INDENT = 10;

// Appends text word by word from `column`, starting a new line indented to `indent` before a
// word that would end past `width`. A word is never split: one longer than the room stands
// alone on its line. The texts are the command's own, in ASCII: a byte is a column.
void append_wrapped(std::string& out, std::string_view text, std::size_t column, std::size_t indent,
                    std::size_t width) {
    std::size_t line_length = column;
    bool first_word = true;
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view{} : text.substr(space + 1);
        if (!first_word && line_length + 1 + word.size() > width) {
            out += '\n';
            out.append(indent, ' ');
            line_length = indent;
            first_word = true;
        }
        if (!first_word) {
            out += ' ';
            ++line_length;
        }
        out += word;
        line_length += word.size();
        first_word = false;
    }
}

}  // namespace

std::string usage_line(std::string_view program) {
    return fmt::format("Usage: {} [OPTIONS]\n", program);
}

std::string help_screen(const CommandSpec& command, std::string_view program, std::size_t width) {
    width = std::min(width, HELP_WIDTH);
    const std::span<const OptionSpec> options = command.options;
    std::vector<std::string> labels(options.size());
    std::size_t label_width = 0;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const auto& option = options[i];
        labels[i] =
            option.short_name.empty() ? "      " : fmt::format("  -{}, ", option.short_name);
        labels[i] += shown(option);
        label_width = std::max(label_width, labels[i].size());
    }
    const std::size_t help_column = label_width + 2;
    const bool beside = width >= 2 * help_column;

    std::string out;
    append_wrapped(out, command.about, 0, 0, width);
    out += fmt::format("\n\n{}\nOptions:\n", usage_line(program));
    for (std::size_t i = 0; i < options.size(); ++i) {
        out += labels[i];
        if (beside) {
            out.append(help_column - labels[i].size(), ' ');
            append_wrapped(out, options[i].help, help_column, help_column, width);
        } else {
            out += '\n';
            out.append(STACKED_HELP_INDENT, ' ');
            append_wrapped(out, options[i].help, STACKED_HELP_INDENT, STACKED_HELP_INDENT, width);
            if (i + 1 < options.size()) {
                out += '\n';  // a blank line keeps each option with its text
            }
        }
        out += '\n';
    }
    return out;
}

}  // namespace vek_command
