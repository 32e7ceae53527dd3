/*
 * Turns vek-triage's command line into Arguments. The option table drives vek_command's parser,
 * which calls back once per option it finds. The callback fills Arguments directly or notes flags
 * in locals, and checks file names and durations as they arrive. Once the whole line is read, a
 * version request is answered first. Then combinations that cannot go together are refused one
 * rule at a time, and only after that are the sampling settings and the output format settled from
 * what was noted.
 */
#include "vek_triage/arguments.hpp"

#include <fmt/format.h>

#include "vek_command/parse_or_exit.hpp"
#include "vek_version/vek_version.hpp"

namespace vek_triage {

namespace {

using vek_command::OptionSpec;

// In help-screen order; the enumerators index OPTIONS.
enum Option : std::size_t {
    // Each enumerator's value is its row in OPTIONS, so this order must match the table's; TILES
    // is the row of --flagged-tiles.
    DEVICE,
    ALL,
    PROGRESS,
    SAMPLES,
    INTERVAL,
    WORKERS,
    PROGRAM,
    JSON,
    OPENMETRICS,
    SVG,
    OUTPUT,
    TILES,
    FROM,
    COMPARE,
    WATCH,
    VERSION,
};
// The table that the parser and the help screen read. The last field is set only for --device, the
// one option whose help says to repeat it. HELP_OPTION sits after VERSION, at an index no
// enumerator names.
constexpr OptionSpec OPTIONS[] = {
    {"", "device", "DEVICE", "A card's device node; repeat for several cards [default: /dev/vek0]",
     true},
    {"", "all", "", "Read every VEK card of the host: each /dev/vekN character device", false},
    {"", "progress", "",
     "Sample every running supervisor's program counter and flag those that never change. "
     "Stops each running supervisor briefly for every sample",
     false},
    {"", "samples", "N",
     "Program counter samples per supervisor with --progress, 2 to 100 [default: 3]", false},
    {"", "interval", "DURATION",
     "Time between two samples with --progress, in ms or s (20ms, 1s), at most 60s "
     "[default: 20ms]",
     false},
    {"", "workers", "",
     "Read every worker's status word and flag exceptions. Stops each worker briefly", false},
    {"", "program", "FILE",
     "The tile program's ELF file: program counters are shown with its function names and "
     "source lines",
     false},
    {"", "json", "",
     "Print JSON Lines: one object per tile, one per class of tiles alike, then a summary object",
     false},
    {"", "openmetrics", "",
     "Print the counts as OpenMetrics text for node_exporter's textfile collector", false},
    {"", "svg", "FILE", "Also draw the map of the card into FILE as an SVG picture", false},
    {"", "output", "FILE",
     "Write the output to FILE instead of standard output, replacing it whole once written", false},
    {"", "flagged-tiles", "", "After the classes, list every flagged tile, one line each", false},
    {"", "from", "FILE",
     "Read a snapshot that --json wrote to FILE instead of the cards, and give any output from it",
     false},
    {"", "compare", "FILE",
     "Show what changed since the snapshot in FILE: tiles flagged and cleared, supervisors whose "
     "program counter moved or stayed",
     false},
    {"", "watch", "DURATION",
     "Walk the cards again every DURATION (500ms, 2s, 5min) until interrupted; on a terminal, "
     "drawn in place with what changed and what stayed",
     false},
    {"", "version", "", "Print version", false},
    vek_command::HELP_OPTION,
};

// The name, one-line description and table handed to the parser and to usage errors; command_name
// also starts the version line.
constexpr vek_command::CommandSpec COMMAND = {
    "vek-triage",
    "Find every troubled tile of a VEK card without stopping it, and map where they lie",
    OPTIONS,
};

}  // namespace

// Reads a --interval value: a non-negative whole number followed by ms or s, returned in
// milliseconds.
std::expected<std::chrono::milliseconds, std::string> parse_interval(std::string_view text) {
    std::int64_t unit_ms = 0;
    std::string_view digits = text;
    // ms is tried before s because every ms value also ends in s; otherwise 20ms would leave the
    // digits 20m.
    if (text.ends_with("ms")) {
        unit_ms = 1;
        digits.remove_suffix(2);
    } else if (text.ends_with('s')) {
        unit_ms = 1000;
        digits.remove_suffix(1);
    } else {
        return std::unexpected(std::string("a duration needs its unit: ms or s, as in 20ms"));
    }
    // The text before the unit must be a decimal number; parse_decimal_i64's error is passed on as
    // it is.
    const auto number = vek_command::parse_decimal_i64(digits);
    if (!number) {
        return std::unexpected(std::string(number.error()));
    }
    // The bound is divided down to the unit rather than the number multiplied up, so the product
    // below never exceeds MAXIMUM_INTERVAL and cannot overflow. With the 60 s the message names,
    // 61s is refused because 61 > 60000 / 1000 = 60, and 0ms is accepted.
    if (*number < 0 || *number > MAXIMUM_INTERVAL.count() / unit_ms) {
        return std::unexpected(fmt::format("{} is not in 0ms..=60s", text));
    }
    return std::chrono::milliseconds(*number * unit_ms);
}

// Reads a --watch period: a whole number with ms, s or min, returned in milliseconds and kept
// within MINIMUM_WATCH and MAXIMUM_WATCH.
std::expected<std::chrono::milliseconds, std::string> parse_watch_every(std::string_view text) {
    std::int64_t unit_ms = 0;
    std::string_view digits = text;
    // ms must be tried before s, as in parse_interval; min does not end in s, so its place
    // relative to s does not matter.
    if (text.ends_with("ms")) {
        unit_ms = 1;
        digits.remove_suffix(2);
    } else if (text.ends_with("min")) {
        unit_ms = 60'000;
        digits.remove_suffix(3);
    } else if (text.ends_with('s')) {
        unit_ms = 1000;
        digits.remove_suffix(1);
    } else {
        return std::unexpected(std::string("a duration needs its unit: ms, s or min, as in 2s"));
    }
    const auto number = vek_command::parse_decimal_i64(digits);
    if (!number) {
        return std::unexpected(std::string(number.error()));
    }
    // The lower bound is the minimum divided by the unit and rounded up, so no value in a coarse
    // unit falls below the minimum. With the 100 ms the message names, s gives 100 / 1000 = 0,
    // plus 1 for the remainder, so 0s is refused and 1s is the least accepted, while ms gives
    // exactly 100. The upper bound is rounded down, which keeps the product within MAXIMUM_WATCH
    // and free of overflow.
    if (*number < MINIMUM_WATCH.count() / unit_ms + (MINIMUM_WATCH.count() % unit_ms != 0) ||
        *number > MAXIMUM_WATCH.count() / unit_ms) {
        return std::unexpected(fmt::format("{} is not in 100ms..=1440min", text));
    }
    return std::chrono::milliseconds(*number * unit_ms);
}

// Returns the Arguments, or an ExitRequest carrying the version line or the parser's or a rule's
// usage error; help_width is passed on to the parser.
std::expected<Arguments, vek_command::ExitRequest> parse_arguments(
    std::span<const std::string_view> arguments, std::size_t help_width) {
    Arguments result;
    // Settings that later rules check together stay in locals until the whole line is read, since
    // an option may come before the one it depends on.
    bool progress = false;
    std::optional<std::uint32_t> samples;
    std::optional<std::chrono::milliseconds> interval;
    bool json = false;
    bool version = false;
    bool openmetrics = false;
    // Gains one entry per --device, in the order given.
    std::vector<std::string> devices;
    auto parsed = vek_command::parse_command_line(
        COMMAND, arguments,
        [&](std::size_t option, std::string_view value) -> std::expected<void, std::string> {
            switch (option) {
                case DEVICE:
                    devices.emplace_back(value);
                    break;
                case ALL:
                    result.all_cards = true;
                    break;
                case PROGRESS:
                    progress = true;
                    break;
                case SAMPLES: {
                    // Values outside 2..MAXIMUM_SAMPLES are refused by decimal_option; a later
                    // --samples replaces an earlier one.
                    const auto number =
                        vek_command::decimal_option(OPTIONS[SAMPLES], value, 2, MAXIMUM_SAMPLES);
                    if (!number) {
                        return std::unexpected(number.error());
                    }
                    samples = static_cast<std::uint32_t>(*number);
                    break;
                }
                case INTERVAL: {
                    auto duration = parse_interval(value);
                    if (!duration) {
                        return std::unexpected(
                            vek_command::invalid_value(OPTIONS[INTERVAL], value, duration.error()));
                    }
                    interval = *duration;
                    break;
                }
                case WORKERS:
                    result.workers = true;
                    break;
                case JSON:
                    json = true;
                    break;
                case OPENMETRICS:
                    openmetrics = true;
                    break;
                case SVG:
                    // Every option that names a file refuses an empty name at once, with that
                    // option named in the error.
                    if (value.empty()) {
                        return std::unexpected(vek_command::invalid_value(
                            OPTIONS[SVG], value, "a file name cannot be empty"));
                    }
                    result.svg = std::string(value);
                    break;
                case OUTPUT:
                    if (value.empty()) {
                        return std::unexpected(vek_command::invalid_value(
                            OPTIONS[OUTPUT], value, "a file name cannot be empty"));
                    }
                    result.output = std::string(value);
                    break;
                case PROGRAM:
                    if (value.empty()) {
                        return std::unexpected(vek_command::invalid_value(
                            OPTIONS[PROGRAM], value, "a file name cannot be empty"));
                    }
                    result.program = std::string(value);
                    break;
                case TILES:
                    result.tiles = true;
                    break;
                case FROM:
                    if (value.empty()) {
                        return std::unexpected(vek_command::invalid_value(
                            OPTIONS[FROM], value, "a file name cannot be empty"));
                    }
                    result.from = std::string(value);
                    break;
                case COMPARE:
                    if (value.empty()) {
                        return std::unexpected(vek_command::invalid_value(
                            OPTIONS[COMPARE], value, "a file name cannot be empty"));
                    }
                    result.compare = std::string(value);
                    break;
                case WATCH: {
                    auto every = parse_watch_every(value);
                    if (!every) {
                        return std::unexpected(
                            vek_command::invalid_value(OPTIONS[WATCH], value, every.error()));
                    }
                    result.watch = *every;
                    break;
                }
                case VERSION:
                    version = true;
                    break;
                // An option that needs no action here, such as the help entry if it reaches the
                // callback, is ignored.
                default:
                    break;
            }
            return {};
        },
        help_width);
    if (!parsed) {
        return std::unexpected(std::move(parsed.error()));
    }

    // The version request is answered before every rule below, so --version with a conflicting
    // pair still prints the version.
    if (version) {
        // Printed on standard output with status 0, as the help screen is.
        return std::unexpected(vek_command::ExitRequest{
            vek_command::ExitRequest::Kind::Help,
            fmt::format("{} {}\n", COMMAND.command_name, vek_version::VERSION)});
    }
    // Each rule's message goes through usage_error with the whole command line. The rules run in
    // order, and only the first one broken is reported.
    const auto fail = [&](std::string message) {
        return std::unexpected(vek_command::usage_error(COMMAND, arguments, message));
    };
    if (json && openmetrics) {
        return fail(fmt::format("the argument '{}' cannot be used with '{}'",
                                vek_command::shown(OPTIONS[JSON]),
                                vek_command::shown(OPTIONS[OPENMETRICS])));
    }
    if (result.all_cards && !devices.empty()) {
        return fail(fmt::format("the argument '{}' cannot be used with '{}'",
                                vek_command::shown(OPTIONS[ALL]),
                                vek_command::shown(OPTIONS[DEVICE])));
    }
    // A snapshot holds what the walks read: no card is opened, and what to read of one is
    // settled.
    if (result.from) {
        // Each pair is whether an option was given and its row; the first one given is named in
        // the error.
        for (const auto& [given, option] :
             {std::pair{!devices.empty(), DEVICE}, std::pair{result.all_cards, ALL},
              std::pair{progress, PROGRESS}, std::pair{result.workers, WORKERS},
              std::pair{result.watch.has_value(), WATCH}}) {
            if (given) {
                return fail(fmt::format("the argument '{}' cannot be used with '{}'",
                                        vek_command::shown(OPTIONS[FROM]),
                                        vek_command::shown(OPTIONS[option])));
            }
        }
    }
    // A comparison is an output of its own, of one moment against another.
    if (result.compare) {
        for (const auto& [given, option] :
             {std::pair{openmetrics, OPENMETRICS}, std::pair{result.tiles, TILES},
              std::pair{result.watch.has_value(), WATCH}}) {
            if (given) {
                return fail(fmt::format("the argument '{}' cannot be used with '{}'",
                                        vek_command::shown(OPTIONS[COMPARE]),
                                        vek_command::shown(OPTIONS[option])));
            }
        }
    }
    // The picture is of one card.
    if (result.svg && (result.all_cards || devices.size() > 1)) {
        // One explicit --device is allowed. With --all the error names --all, otherwise --device.
        return fail(fmt::format("the argument '{}' draws one card: it cannot be used with '{}'",
                                vek_command::shown(OPTIONS[SVG]),
                                vek_command::shown(OPTIONS[result.all_cards ? ALL : DEVICE])));
    }
    // A watch redraws its passes; a picture is of one moment.
    if (result.watch && result.svg) {
        return fail(fmt::format("the argument '{}' cannot be used with '{}'",
                                vek_command::shown(OPTIONS[WATCH]),
                                vek_command::shown(OPTIONS[SVG])));
    }
    // Left untouched when no --device was given, so result.devices keeps what Arguments starts
    // with.
    if (!devices.empty()) {
        result.devices = std::move(devices);
    }
    // --samples and --interval only shape --progress: either one without it is a usage error, even
    // though its value was already checked.
    for (const auto& [given, option] :
         {std::pair{samples.has_value(), SAMPLES}, std::pair{interval.has_value(), INTERVAL}}) {
        if (given && !progress) {
            return fail(fmt::format("the argument '{}' requires '{}'",
                                    vek_command::shown(OPTIONS[option]),
                                    vek_command::shown(OPTIONS[PROGRESS])));
        }
    }
    if (progress) {
        // Defaults fill whichever of the two was not given, so --progress alone gives
        // DEFAULT_SAMPLES at DEFAULT_INTERVAL.
        result.progress = ProgressSampling{samples.value_or(DEFAULT_SAMPLES),
                                           interval.value_or(DEFAULT_INTERVAL)};
    }
    // JSON and OpenMetrics together were refused above, so at most one flag is set here, and Text
    // is the case with neither.
    result.format = json          ? OutputFormat::JsonLines
                    : openmetrics ? OutputFormat::OpenMetrics
                                  : OutputFormat::Text;
    return result;
}

// The entry for main: argc and argv go to vek_command::parse_or_exit, with parse_arguments as the
// parser.
Arguments Arguments::parse(int argc, char** argv) {
    return vek_command::parse_or_exit(argc, argv, parse_arguments);
}

}  // namespace vek_triage
