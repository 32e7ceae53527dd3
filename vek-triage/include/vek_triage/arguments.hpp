#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vek_command/command_line.hpp"

namespace vek_triage {

inline constexpr std::uint32_t DEFAULT_SAMPLES = 3;
inline constexpr std::uint32_t MAXIMUM_SAMPLES = 100;
inline constexpr std::chrono::milliseconds DEFAULT_INTERVAL{20};
inline constexpr std::chrono::milliseconds MAXIMUM_INTERVAL{60'000};
// --watch's time between the starts of two passes.
inline constexpr std::chrono::milliseconds MINIMUM_WATCH{100};
inline constexpr std::chrono::milliseconds MAXIMUM_WATCH{24 * 3'600'000};

// What goes to standard output.
enum class OutputFormat {
    Text,         // summary, map and flagged tiles, for a person
    JsonLines,    // --json
    OpenMetrics,  // --openmetrics
};

// How the supervisors' program counters are sampled (--progress).
struct ProgressSampling {
    std::uint32_t samples = DEFAULT_SAMPLES;
    std::chrono::milliseconds interval = DEFAULT_INTERVAL;

    friend bool operator==(const ProgressSampling&, const ProgressSampling&) = default;
};

// vek-triage's command line.
struct Arguments {
    // The cards' device nodes, read in this order (--device, repeatable).
    std::vector<std::string> devices{std::string(vek_command::DEFAULT_DEVICE)};
    // --all: every VEK card node of the host instead (see card_nodes.hpp).
    bool all_cards = false;
    // --progress: sample every running supervisor's program counter (stops it for each read).
    std::optional<ProgressSampling> progress;
    // --workers: read every worker's status word (stops it for the read).
    bool workers = false;
    OutputFormat format = OutputFormat::Text;
    // --svg FILE: also draw the map into FILE.
    std::optional<std::string> svg;
    // --flagged-tiles: the text output also lists every flagged tile, one line each.
    bool tiles = false;
    // --program FILE: the tile program's ELF file, for names and lines of program counters.
    std::optional<std::string> program;
    // --output FILE: the output goes to FILE, replaced whole once written, instead of standard
    // output.
    std::optional<std::string> output;
    // --from FILE: render from a snapshot that --json wrote instead of reading cards.
    std::optional<std::string> from;
    // --compare FILE: show what changed since the snapshot in FILE instead of the outputs.
    std::optional<std::string> compare;
    // --watch DURATION: a pass every DURATION until a signal ends the run.
    std::optional<std::chrono::milliseconds> watch;

    // Parses the process's command line; a help request or a command-line error ends the
    // process (status 0 with the help screen, laid out for standard output's width when it is
    // a terminal; status 2 with a diagnostic).
    [[nodiscard]] static Arguments parse(int argc, char** argv);

    friend bool operator==(const Arguments&, const Arguments&) = default;
};

// Parses an argument list whose first entry is the program path; the help screen is laid out
// for a terminal `help_width` columns wide.
[[nodiscard]] std::expected<Arguments, vek_command::ExitRequest> parse_arguments(
    std::span<const std::string_view> arguments, std::size_t help_width = vek_command::HELP_WIDTH);

// A --interval value: a whole number of milliseconds ("20ms") or seconds ("2s").
[[nodiscard]] std::expected<std::chrono::milliseconds, std::string> parse_interval(
    std::string_view text);

// A --watch value: a whole number of milliseconds ("500ms"), seconds ("2s") or minutes ("5min"),
// from 100ms to 1440min.
[[nodiscard]] std::expected<std::chrono::milliseconds, std::string> parse_watch_every(
    std::string_view text);

}  // namespace vek_triage
