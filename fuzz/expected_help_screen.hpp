#pragma once

// The help screen for a terminal of a given width, laid out independently of the tool's code.

#include <cstddef>
#include <string>
#include <string_view>

namespace fuzz {

// `program` as the usage line shows it (already escaped).
std::string expected_help_screen(std::string_view program, std::size_t width);

}  // namespace fuzz
