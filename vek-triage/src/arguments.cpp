#include "vek_triage/arguments.hpp"

#include <fmt/format.h>

#include "vek_version/vek_version.hpp"

namespace vek_triage {

namespace {

using vek_command::OptionSpec;

// In help-screen order; the enumerators index OPTIONS.
enum Option : std::size_t {
    DEVICE,
    PROGRESS,
    SAMPLES,
    INTERVAL,
    WORKERS,
    JSON,
    OPENMETRICS,
    SVG,
    FROM,
    COMPARE,
    WATCH,
    VERSION,
};
constexpr OptionSpec OPTIONS[] = {
    vek_command::DEVICE_OPTION,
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
    {"", "json", "", "Print JSON Lines: one object per tile, then a summary object", false},
    {"", "openmetrics", "",
     "Print the counts as OpenMetrics text for node_exporter's textfile collector", false},
    {"", "svg", "FILE", "Also draw the map of the card into FILE as an SVG picture", false},
    {"", "from", "FILE",
     "Read a snapshot that --json wrote to FILE instead of the card, and give any output from it",
     false},
    {"", "compare", "FILE",
     "Show what changed since the snapshot in FILE: tiles flagged and cleared, supervisors whose "
     "program counter moved or stayed",
     false},
    {"", "watch", "DURATION",
     "Walk the card again every DURATION (500ms, 2s, 1min) until interrupted, marking what "
     "changed",
     false},
    {"", "version", "", "Print version", false},
    vek_command::HELP_OPTION,
};

constexpr vek_command::CommandSpec COMMAND = {
    "vek-triage",
    "Find every troubled tile of a VEK card without stopping it, and map where they lie",
    OPTIONS,
};

}  // namespace

std::expected<std::chrono::milliseconds, std::string> parse_interval(std::string_view text) {
    std::int64_t unit_ms = 0;
    std::string_view digits = text;
    if (text.ends_with("ms")) {
        unit_ms = 1;
        digits.remove_suffix(2);
    } else if (text.ends_with('s')) {
        unit_ms = 1000;
        digits.remove_suffix(1);
    } else {
        return std::unexpected(std::string("a duration needs its unit: ms or s, as in 20ms"));
    }
    const auto number = vek_command::parse_decimal_i64(digits);
    if (!number) {
        return std::unexpected(std::string(number.error()));
    }
    if (*number < 0 || *number > MAXIMUM_INTERVAL.count() / unit_ms) {
        return std::unexpected(fmt::format("{} is not in 0ms..=60s", text));
    }
    return std::chrono::milliseconds(*number * unit_ms);
}

std::expected<std::chrono::milliseconds, std::string> parse_watch_interval(std::string_view text) {
    std::int64_t unit_ms = 0;
    std::string_view digits = text;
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
    if (*number < 0 || *number > MAXIMUM_WATCH_INTERVAL.count() / unit_ms ||
        *number * unit_ms < MINIMUM_WATCH_INTERVAL.count()) {
        return std::unexpected(fmt::format("{} is not in 100ms..=1440min", text));
    }
    return std::chrono::milliseconds(*number * unit_ms);
}

std::expected<Arguments, vek_command::ExitRequest> parse_arguments(
    std::span<const std::string_view> arguments, std::size_t help_width) {
    Arguments result;
    bool progress = false;
    std::optional<std::uint32_t> samples;
    std::optional<std::chrono::milliseconds> interval;
    bool json = false;
    bool openmetrics = false;
    bool device_given = false;
    bool version = false;
    auto parsed = vek_command::parse_command_line(
        COMMAND, arguments,
        [&](std::size_t option, std::string_view value) -> std::expected<void, std::string> {
            switch (option) {
                case DEVICE:
                    result.device = std::string(value);
                    device_given = true;
                    break;
                case PROGRESS:
                    progress = true;
                    break;
                case SAMPLES: {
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
                    if (value.empty()) {
                        return std::unexpected(vek_command::invalid_value(
                            OPTIONS[SVG], value, "a file name cannot be empty"));
                    }
                    result.svg = std::string(value);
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
                    auto every = parse_watch_interval(value);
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
                default:
                    break;
            }
            return {};
        },
        help_width);
    if (!parsed) {
        return std::unexpected(std::move(parsed.error()));
    }

    if (version) {
        // Printed on standard output with status 0, as the help screen is.
        return std::unexpected(vek_command::ExitRequest{
            vek_command::ExitRequest::Kind::Help,
            fmt::format("{} {}\n", COMMAND.command_name, vek_version::VERSION)});
    }
    const auto fail = [&](std::string message) {
        return std::unexpected(vek_command::usage_error(COMMAND, arguments, message));
    };
    if (json && openmetrics) {
        return fail(fmt::format("the argument '{}' cannot be used with '{}'",
                                vek_command::shown(OPTIONS[JSON]),
                                vek_command::shown(OPTIONS[OPENMETRICS])));
    }
    for (const auto& [given, option] :
         {std::pair{samples.has_value(), SAMPLES}, std::pair{interval.has_value(), INTERVAL}}) {
        if (given && !progress) {
            return fail(fmt::format("the argument '{}' requires '{}'",
                                    vek_command::shown(OPTIONS[option]),
                                    vek_command::shown(OPTIONS[PROGRESS])));
        }
    }
    if (result.from) {
        // A snapshot is what a walk read: what to read of a card is settled.
        for (const auto& [given, option] :
             {std::pair{device_given, DEVICE}, std::pair{progress, PROGRESS},
              std::pair{result.workers, WORKERS}}) {
            if (given) {
                return fail(fmt::format("the argument '{}' cannot be used with '{}'",
                                        vek_command::shown(OPTIONS[FROM]),
                                        vek_command::shown(OPTIONS[option])));
            }
        }
    }
    const auto conflict = [&](Option first, Option second) {
        return fail(fmt::format("the argument '{}' cannot be used with '{}'",
                                vek_command::shown(OPTIONS[first]),
                                vek_command::shown(OPTIONS[second])));
    };
    if (result.watch) {
        // A watch reads the card again and again: no snapshot, one comparison of its own per
        // pass, and no picture to keep replacing.
        for (const auto& [given, option] : {std::pair{result.from.has_value(), FROM},
                                            std::pair{result.compare.has_value(), COMPARE},
                                            std::pair{result.svg.has_value(), SVG}}) {
            if (given) {
                return conflict(WATCH, option);
            }
        }
    }
    if (result.compare && openmetrics) {
        return conflict(COMPARE, OPENMETRICS);
    }
    if (progress) {
        result.progress = ProgressSampling{samples.value_or(DEFAULT_SAMPLES),
                                           interval.value_or(DEFAULT_INTERVAL)};
    }
    result.format = json          ? OutputFormat::JsonLines
                    : openmetrics ? OutputFormat::OpenMetrics
                                  : OutputFormat::Text;
    return result;
}

Arguments Arguments::parse(int argc, char** argv) {
    return vek_command::parse_or_exit(argc, argv, parse_arguments);
}

}  // namespace vek_triage
