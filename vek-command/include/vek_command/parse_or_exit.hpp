#pragma once

// The start of a command's run that may end it at once: --help, or a command line that is wrong.

#include <unistd.h>

#include <string_view>
#include <utility>
#include <vector>

#include "vek_command/command_line.hpp"

namespace vek_command {

// Writes the help screen to standard output or the diagnostic to standard error, and exits with
// the request's status.
[[noreturn]] void exit_with(const ExitRequest& request);

// The command's arguments parsed from the process's command line by `parse` (a function of the
// argument list and the help screen's width, such as parse_arguments), or the end of the process
// with the help screen, laid out for standard output's width when it is a terminal, or a
// diagnostic.
template <class Parse>
[[nodiscard]] auto parse_or_exit(int argc, char** argv, Parse parse) {
    const std::vector<std::string_view> arguments = argument_list(argc, argv);
    auto parsed = parse(arguments, HELP_WIDTH);
    if (!parsed && parsed.error().kind == ExitRequest::Kind::Help) {
        // Parsed again for the terminal's width, so that only a help request asks for it.
        parsed = parse(arguments, terminal_width(STDOUT_FILENO));
    }
    if (!parsed) {
        exit_with(parsed.error());
    }
    return std::move(*parsed);
}

}  // namespace vek_command
