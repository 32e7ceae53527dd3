#pragma once

// vek-triage's fixed texts as the tests expect them, written out once and apart from the
// command's code: the help screen and a diagnostic.

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vek_triage::expected {

inline std::string help_screen(std::string_view program = "vek-triage") {
    return "Find every troubled tile of a VEK card without stopping it, and map where they lie\n"
           "\n"
           "Usage: " +
           std::string(program) +
           " [OPTIONS]\n"
           "\n"
           "Options:\n"
           "      --device <DEVICE>      [default: /dev/vek0]\n"
           "      --progress             Sample every running supervisor's program counter and "
           "flag those that\n"
           "                             never change. Stops each running supervisor briefly for "
           "every sample\n"
           "      --samples <N>          Program counter samples per supervisor with --progress, "
           "2 to 100\n"
           "                             [default: 3]\n"
           "      --interval <DURATION>  Time between two samples with --progress, in ms or s "
           "(20ms, 1s), at\n"
           "                             most 60s [default: 20ms]\n"
           "      --workers              Read every worker's status word and flag exceptions. "
           "Stops each worker\n"
           "                             briefly\n"
           "      --json                 Print JSON Lines: one object per tile, then a summary "
           "object\n"
           "      --openmetrics          Print the counts as OpenMetrics text for "
           "node_exporter's textfile\n"
           "                             collector\n"
           "      --svg <FILE>           Also draw the map of the card into FILE as an SVG "
           "picture\n"
           "  -h, --help                 Print help\n";
}

inline std::string diagnostic(std::string_view message, std::string_view program = "vek-triage") {
    return "error: " + std::string(message) + "\n\nUsage: " + std::string(program) +
           " [OPTIONS]\n\nFor more information, try '--help'.\n";
}

}  // namespace vek_triage::expected
