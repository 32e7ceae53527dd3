#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "vek_command/command_line.hpp"

namespace vek_command {

// The usage line with its newline; `program` is the name as it is to be shown. Diagnostics and
// the help screen share it, whole at every width.
[[nodiscard]] std::string usage_line(std::string_view program);

// The command's help screen for a terminal `width` columns wide, of which it uses at most
// HELP_WIDTH. Text is wrapped between words only. Help texts stand beside their options while
// the text column is at least as wide as the option column, below them otherwise.
[[nodiscard]] std::string help_screen(const CommandSpec& command, std::string_view program,
                                      std::size_t width);

}  // namespace vek_command
