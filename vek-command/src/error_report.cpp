/*
 * Renders an error and its chain of causes into the report text shown on standard error, and
 * writes that report or a single line there. Writes ignore a stop request and drop any failure.
 */
#include "vek_command/error_report.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include <string_view>

#include "vek_command/standard_streams.hpp"

namespace vek_command {

namespace {

// Appends a message, continuing each of its further lines at the given indentation.
void append_indented(std::string& out, std::string_view message, std::string_view continuation) {
    std::size_t start = 0;
    while (true) {
        const std::size_t newline = message.find('\n', start);
        // substr with npos takes the rest, so the last line gets no newline here: "a\nb" with "
        // " becomes "a\n    b".
        out += message.substr(start, newline - start);
        if (newline == std::string_view::npos) {
            return;
        }
        out += '\n';
        out += continuation;
        start = newline + 1;
    }
}

}  // namespace

std::string render_error_report(const vek_error::Error& error) {
    std::string out = "Error: " + error.message();
    const vek_error::Error* first_cause = error.cause();
    if (first_cause != nullptr) {
        out += "\n\nCaused by:";
        // Causes are numbered only when there are at least two; a single cause sits under a
        // four-space indent.
        const bool numbered = first_cause->cause() != nullptr;
        std::size_t index = 0;
        for (const vek_error::Error* cause = first_cause; cause != nullptr;
             cause = cause->cause(), ++index) {
            out += '\n';
            if (numbered) {
                // The index is right-aligned in five columns and followed by ": ", so text starts
                // at column 7, which the seven-space continuation matches.
                out += fmt::format("{:>5}: ", index);
                append_indented(out, cause->message(), "       ");
            } else {
                out += "    ";
                append_indented(out, cause->message(), "    ");
            }
        }
    }
    out += '\n';
    return out;
}

// A report that cannot be written cannot be reported either; the exit status still tells.
void write_error_report(const vek_error::Error& error) {
    (void)write_all(STDERR_FILENO, render_error_report(error), StopRequest::Ignored);
}

// The newline is appended here, so callers pass a bare line; a failed write is dropped.
void tell_user(std::string_view line) {
    (void)write_all(STDERR_FILENO, std::string(line) + '\n', StopRequest::Ignored);
}

}  // namespace vek_command
