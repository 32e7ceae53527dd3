/*
 * Holds the expected help screens and error diagnostics, spelled out in full so the tests can
 * compare them with the command's own output. There is one help screen at full width, where the
 * program name can vary, and two copies of it wrapped for 70 and 50 columns, which always name
 * vek-triage. Each option has a fixed place and the text after it has fixed wording. Changing an
 * option's wording or order means changing all three copies the same way. The diagnostic builder
 * gives the shape of a usage error, with an optional tip placed between the error line and the
 * usage line.
 */
#pragma once

// vek-triage's fixed texts as the tests expect them, written out once and apart from the
// command's code: the help screen at its own width and on narrow terminals, and a diagnostic.

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vek_triage::expected {

// At full width every option line is laid out the same way: six spaces (or "  -h, " for help), the
// option and its value name, then padding up to column 29. A text that runs on continues on the
// next line, indented to that same column. Only the usage line takes the program name, so a test
// can check the screen under another invocation name; every other line stays as it is.
inline std::string help_screen(std::string_view program = "vek-triage") {
    return "Find every troubled tile of a VEK card without stopping it, and map where they lie\n"
           "\n"
           "Usage: " +
           std::string(program) +
           " [OPTIONS]\n"
           "\n"
           "Options:\n"
           "      --device <DEVICE>      A card's device node; repeat for several cards [default: /dev/vek0]\n"
           "      --all                  Read every VEK card of the host: each /dev/vekN character device\n"
           "      --progress             Sample every running supervisor's program counter and flag those that\n"
           "                             never change. Stops each running supervisor briefly for every sample\n"
           "      --samples <N>          Program counter samples per supervisor with --progress, 2 to 100\n"
           "                             [default: 3]\n"
           "      --interval <DURATION>  Time between two samples with --progress, in ms or s (20ms, 1s), at\n"
           "                             most 60s [default: 20ms]\n"
           "      --workers              Read every worker's status word and flag exceptions. Stops each worker\n"
           "                             briefly\n"
           "      --program <FILE>       The tile program's ELF file: program counters are shown with its\n"
           "                             function names and source lines\n"
           "      --json                 Print JSON Lines: one object per tile, one per class of tiles alike,\n"
           "                             then a summary object\n"
           "      --openmetrics          Print the counts as OpenMetrics text for node_exporter's textfile\n"
           "                             collector\n"
           "      --svg <FILE>           Also draw the map of the card into FILE as an SVG picture\n"
           "      --output <FILE>        Write the output to FILE instead of standard output, replacing it whole\n"
           "                             once written\n"
           "      --flagged-tiles        After the classes, list every flagged tile, one line each\n"
           "      --from <FILE>          Read a snapshot that --json wrote to FILE instead of the cards, and\n"
           "                             give any output from it\n"
           "      --watch <DURATION>     Walk the cards again every DURATION (500ms, 2s, 5min) until\n"
           "                             interrupted; on a terminal, drawn in place with what changed and what\n"
           "                             stayed\n"
           "      --version              Print version\n"
           "  -h, --help                 Print help\n";
}

// The help screen on terminals too narrow for it: at 70 columns the texts stay beside their
// options, at 50 (less than twice the option column) they go below them.
inline constexpr std::string_view HELP_SCREEN_70 =
    "Find every troubled tile of a VEK card without stopping it, and map\n"
    "where they lie\n"
    "\n"
    "Usage: vek-triage [OPTIONS]\n"
    "\n"
    "Options:\n"
    "      --device <DEVICE>      A card's device node; repeat for several\n"
    "                             cards [default: /dev/vek0]\n"
    "      --all                  Read every VEK card of the host: each\n"
    "                             /dev/vekN character device\n"
    "      --progress             Sample every running supervisor's program\n"
    "                             counter and flag those that never change.\n"
    "                             Stops each running supervisor briefly for\n"
    "                             every sample\n"
    "      --samples <N>          Program counter samples per supervisor\n"
    "                             with --progress, 2 to 100 [default: 3]\n"
    "      --interval <DURATION>  Time between two samples with --progress,\n"
    "                             in ms or s (20ms, 1s), at most 60s\n"
    "                             [default: 20ms]\n"
    "      --workers              Read every worker's status word and flag\n"
    "                             exceptions. Stops each worker briefly\n"
    "      --program <FILE>       The tile program's ELF file: program\n"
    "                             counters are shown with its function\n"
    "                             names and source lines\n"
    "      --json                 Print JSON Lines: one object per tile,\n"
    "                             one per class of tiles alike, then a\n"
    "                             summary object\n"
    "      --openmetrics          Print the counts as OpenMetrics text for\n"
    "                             node_exporter's textfile collector\n"
    "      --svg <FILE>           Also draw the map of the card into FILE\n"
    "                             as an SVG picture\n"
    "      --output <FILE>        Write the output to FILE instead of\n"
    "                             standard output, replacing it whole once\n"
    "                             written\n"
    "      --flagged-tiles        After the classes, list every flagged\n"
    "                             tile, one line each\n"
    "      --from <FILE>          Read a snapshot that --json wrote to FILE\n"
    "                             instead of the cards, and give any output\n"
    "                             from it\n"
    "      --watch <DURATION>     Walk the cards again every DURATION\n"
    "                             (500ms, 2s, 5min) until interrupted; on a\n"
    "                             terminal, drawn in place with what\n"
    "                             changed and what stayed\n"
    "      --version              Print version\n"
    "  -h, --help                 Print help\n";
// At 50 columns each option stands alone on its line, and its text follows on lines indented by
// ten spaces. A blank line separates one option from the next but does not follow the last one.
// The opening description is also wrapped to fit. The 70-column copy above keeps the 29-column
// layout of the full screen and only wraps the texts inside it.
inline constexpr std::string_view HELP_SCREEN_50 =
    "Find every troubled tile of a VEK card without\n"
    "stopping it, and map where they lie\n"
    "\n"
    "Usage: vek-triage [OPTIONS]\n"
    "\n"
    "Options:\n"
    "      --device <DEVICE>\n"
    "          A card's device node; repeat for several\n"
    "          cards [default: /dev/vek0]\n"
    "\n"
    "      --all\n"
    "          Read every VEK card of the host: each\n"
    "          /dev/vekN character device\n"
    "\n"
    "      --progress\n"
    "          Sample every running supervisor's\n"
    "          program counter and flag those that\n"
    "          never change. Stops each running\n"
    "          supervisor briefly for every sample\n"
    "\n"
    "      --samples <N>\n"
    "          Program counter samples per supervisor\n"
    "          with --progress, 2 to 100 [default: 3]\n"
    "\n"
    "      --interval <DURATION>\n"
    "          Time between two samples with\n"
    "          --progress, in ms or s (20ms, 1s), at\n"
    "          most 60s [default: 20ms]\n"
    "\n"
    "      --workers\n"
    "          Read every worker's status word and flag\n"
    "          exceptions. Stops each worker briefly\n"
    "\n"
    "      --program <FILE>\n"
    "          The tile program's ELF file: program\n"
    "          counters are shown with its function\n"
    "          names and source lines\n"
    "\n"
    "      --json\n"
    "          Print JSON Lines: one object per tile,\n"
    "          one per class of tiles alike, then a\n"
    "          summary object\n"
    "\n"
    "      --openmetrics\n"
    "          Print the counts as OpenMetrics text for\n"
    "          node_exporter's textfile collector\n"
    "\n"
    "      --svg <FILE>\n"
    "          Also draw the map of the card into FILE\n"
    "          as an SVG picture\n"
    "\n"
    "      --output <FILE>\n"
    "          Write the output to FILE instead of\n"
    "          standard output, replacing it whole once\n"
    "          written\n"
    "\n"
    "      --flagged-tiles\n"
    "          After the classes, list every flagged\n"
    "          tile, one line each\n"
    "\n"
    "      --from <FILE>\n"
    "          Read a snapshot that --json wrote to\n"
    "          FILE instead of the cards, and give any\n"
    "          output from it\n"
    "\n"
    "      --watch <DURATION>\n"
    "          Walk the cards again every DURATION\n"
    "          (500ms, 2s, 5min) until interrupted; on\n"
    "          a terminal, drawn in place with what\n"
    "          changed and what stayed\n"
    "\n"
    "      --version\n"
    "          Print version\n"
    "\n"
    "  -h, --help\n"
    "          Print help\n";

// A diagnostic, with the tip on what may have been meant when there is one.
inline std::string diagnostic(std::string_view message, std::string_view program = "vek-triage",
                              std::string_view tip = {}) {
    // An empty tip adds nothing, so diagnostic("unexpected argument 'x'") gives "error: unexpected
    // argument 'x'", a blank line, the usage line, a blank line, then the '--help' hint. A tip
    // adds "  tip: " plus the tip, and a blank line after it, between the error and the usage
    // line.
    const std::string tip_lines = tip.empty() ? "" : "  tip: " + std::string(tip) + "\n\n";
    return "error: " + std::string(message) + "\n\n" + tip_lines +
           "Usage: " + std::string(program) + " [OPTIONS]\n\nFor more information, try '--help'.\n";
}

}  // namespace vek_triage::expected
