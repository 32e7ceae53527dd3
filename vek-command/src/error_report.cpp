#include "vek_command/error_report.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <string_view>

#include "vek_session/signals.hpp"

namespace vek_command {

namespace {

// Writes the text to standard error, whole or as far as the descriptor takes it.
void write_to_standard_error(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            // A signal that asks the run to stop while it is blocked here ends the report.
            if (vek_session::pending_signal() != 0) {
                return;
            }
            continue;
        }
        if (written <= 0) {
            return;  // nothing more can be said
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Appends a message, continuing each of its further lines at the given indentation.
void append_indented(std::string& out, std::string_view message, std::string_view continuation) {
    std::size_t start = 0;
    while (true) {
        const std::size_t newline = message.find('\n', start);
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
        const bool numbered = first_cause->cause() != nullptr;
        std::size_t index = 0;
        for (const vek_error::Error* cause = first_cause; cause != nullptr;
             cause = cause->cause(), ++index) {
            out += '\n';
            if (numbered) {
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

void write_error_report(const vek_error::Error& error) {
    write_to_standard_error(render_error_report(error));
}

void tell_user(std::string_view line) {
    write_to_standard_error(std::string(line) + '\n');
}

}  // namespace vek_command
