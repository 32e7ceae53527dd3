/*
 * Turns scenario text into a Scenario. parse_scenario splits the text at newlines, wraps each line
 * in a ScenarioLine and passes each non-blank one to parse_line. parse_line looks up the first
 * word in LINE_WORDS and calls that word's parser, which writes straight into the shared Scenario:
 * most settings overwrite the value from an earlier line, while word and tile lines append.
 * Parsing stops at the first line whose ScenarioLine holds an error. After all lines, checks that
 * need the final tile count run, because `tiles` may come after the lines that depend on it.
 * load_scenario_file reads the file with POSIX calls and puts the path and line in front of any
 * error.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "scenario_line.hpp"
#include "scenario_values.hpp"
#include "suggestion.hpp"
#include "tile_lines.hpp"
#include "vek_sim/errno_and_signal_names.hpp"
#include "vek_sim/scenario.hpp"
#include "vek_sim/tile_numbers.hpp"

namespace vek_sim {
namespace {

// 2^24 = 16777216; `log-capacity` accepts values from 1 up to this.
constexpr std::uint32_t MAX_LOG_CAPACITY = 1u << 24;

// Accepts a name that errno_from_name knows, or a number from 1 to 4095. Anything else, including
// 0 or 4096, records an unknown-name error that lists the names after "a number or one of".
std::optional<int> errno_value(ScenarioLine& line) {
    const auto name = line.word("errno name");
    if (!name) {
        return std::nullopt;
    }
    if (const auto value = errno_from_name(*name)) {
        return value;
    }
    if (const auto number = parse_unsigned(*name); number && *number > 0 && *number < 4096) {
        return static_cast<int>(*number);
    }
    line.fail_unknown("errno name", *name, errno_names(), "a number or one of");
    return std::nullopt;
}

// A word that begins a line, or follows `default`, and the parser of what comes after it.
struct SettingWord {
    std::string_view word;
    // Called after the keyword has been taken. It reads the rest of the line and writes into the
    // scenario only when every value was read.
    void (*parse)(ScenarioLine& line, Scenario& scenario);
};

// `default supervisor state S`, `default worker state S`.
template <std::uint8_t Scenario::*STATE>
void default_state(ScenarioLine& line, Scenario& scenario) {
    // expect's result is not checked. A missing `state` leaves its error on the line, and
    // parse_scenario then returns that error instead of the scenario.
    line.expect("state");
    if (const auto state = state_value(line)) {
        scenario.*STATE = *state;
    }
}

// Settings that follow `default`, chosen by line.keyword. break-state accepts only states from
// STATE_STOPPED up to 3.
constexpr SettingWord DEFAULT_WORDS[] = {
    {"supervisor", default_state<&Scenario::supervisor_state>},
    {"worker", default_state<&Scenario::worker_state>},
    {"stop-delay",
     [](ScenarioLine& line, Scenario& scenario) {
         if (const auto reads = line.number("stop delay")) {
             scenario.stop_delay = *reads;
         }
     }},
    {"inactive",
     [](ScenarioLine& line, Scenario& scenario) {
         if (const auto stops = stops_or_not(line)) {
             scenario.inactive_stops = *stops;
         }
     }},
    {"break-state",
     [](ScenarioLine& line, Scenario& scenario) {
         if (const auto state = state_value(line, STATE_STOPPED)) {
             scenario.break_state = *state;
         }
     }},
    {"pc-step",
     [](ScenarioLine& line, Scenario& scenario) {
         if (const auto step = line.number("program counter step")) {
             scenario.pc_step = *step;
         }
     }},
};

// What follows `fault`: the step made to fail, and whether it is a control request (which may
// give a positive result instead of failing).
struct FaultWord {
    std::string_view word;
    CallFault DriverFaults::*fault;
    bool request;
};

// request is true only for attach and set-id, the only calls that accept the `result N` form.
constexpr FaultWord FAULT_WORDS[] = {
    {"open", &DriverFaults::open, false},     {"mmap", &DriverFaults::mmap, false},
    {"munmap", &DriverFaults::munmap, false}, {"close", &DriverFaults::close, false},
    {"attach", &DriverFaults::attach, true},  {"set-id", &DriverFaults::set_id, true},
};

// Reads `fault CALL ERRNO` or, for a control request only, `fault CALL result N [errno E]`. The
// failing form stores a result of -1 with the errno. The result form stores N (1..INT32_MAX) with
// errno 0 unless one is given. A fault is stored only when all of its values were read, and it
// replaces any earlier fault for that call.
void parse_fault(ScenarioLine& line, Scenario& scenario) {
    const FaultWord* call = line.keyword("driver call", FAULT_WORDS);
    if (!call) {
        return;
    }
    CallFault& fault = scenario.faults.*(call->fault);
    if (call->request && line.accept("result")) {
        const auto result = line.number("result", 1, INT32_MAX);
        // Starts at 0 so that a line without an `errno` clause still passes the check below.
        std::optional<int> error = 0;
        if (line.accept("errno")) {
            error = errno_value(line);
        }
        if (result && error) {
            fault = CallFault{1, *error, *result};
        }
        return;
    }
    if (const auto error = errno_value(line)) {
        fault = CallFault{1, *error, -1};
    }
}

// Reads `interrupt SIGNAL at N`. The signal must be one that signal_from_name accepts, and N must
// be at least 1. A later interrupt line replaces an earlier one.
void parse_interrupt(ScenarioLine& line, Scenario& scenario) {
    const auto name = line.word("signal name");
    if (!name) {
        return;
    }
    const auto signal = signal_from_name(*name);
    if (!signal) {
        line.fail_unknown("signal", *name, signal_names(),
                          "a signal number, SIGRTMIN+N, SIGRTMAX-N or one of");
        return;
    }
    line.expect("at");
    if (const auto access = line.number("access number", 1)) {
        scenario.interrupt = InterruptFault{*signal, 0, *access};
    }
}

// Reads `word OFFSET VALUE`. Both numbers are read before the alignment check so that the words
// are taken in order. The offset limit of WINDOW_SIZE - 4, together with 4-byte alignment, keeps
// the whole word inside the window. A misaligned word is still pushed, but the line's error makes
// parse_scenario return without the scenario.
void parse_word(ScenarioLine& line, Scenario& scenario) {
    const auto offset = line.number("window offset", 0, WINDOW_SIZE - 4);
    const auto value = line.number("value");
    if (offset && *offset % 4 != 0) {
        line.fail(fmt::format("window offset {:#x} is not a multiple of 4", *offset));
    }
    if (offset && value) {
        // The line number is kept for check_words_outside_live_tiles, which runs only after all
        // lines are read.
        scenario.words.push_back(WordSetting{line.number(), *offset, *value});
    }
}

constexpr SettingWord LINE_WORDS[] = {
    {"tiles",
     [](ScenarioLine& line, Scenario& scenario) {
         if (const auto count = line.number("tile count", 1, MAX_TILES)) {
             scenario.tile_count = *count;
         }
     }},
    {"default",
     [](ScenarioLine& line, Scenario& scenario) {
         if (const SettingWord* setting = line.keyword("default", DEFAULT_WORDS)) {
             setting->parse(line, scenario);
         }
     }},
    {"window",
     [](ScenarioLine& line, Scenario& scenario) {
         constexpr std::string_view MODES[] = {"trapped", "frozen"};
         if (const auto mode = line.choice(MODES)) {
             // Index 1 is `frozen`; the only other index, 0, is `trapped`.
             scenario.window = *mode == 1 ? WindowMode::Frozen : WindowMode::Trapped;
         }
     }},
    {"log-capacity",
     [](ScenarioLine& line, Scenario& scenario) {
         if (const auto capacity = line.number("log capacity", 1, MAX_LOG_CAPACITY)) {
             scenario.log_capacity = *capacity;
         }
     }},
    {"word", parse_word},
    {"tile", parse_tile},
    {"fault", parse_fault},
    {"interrupt", parse_interrupt},
};

// An unknown first word records an error with a suggestion. finish then fails too, but the first
// error stays as the line's error.
void parse_line(ScenarioLine& line, Scenario& scenario) {
    if (const SettingWord* setting = line.keyword("setting", LINE_WORDS)) {
        setting->parse(line, scenario);
    }
    line.finish();
}

// Words written over a live tile's debug registers would be overwritten by the tile; the tile
// count may be given after the word line.
std::optional<ScenarioError> check_words_outside_live_tiles(const Scenario& scenario) {
    for (const WordSetting& word : scenario.words) {
        if (word.offset < DEBUG_BASE) {
            continue;
        }
        // Example: offset DEBUG_BASE + 2 * DEBUG_TILE_STRIDE + 12 gives tile 2 and register 3 (12
        // / 4).
        const std::uint32_t tile = (word.offset - DEBUG_BASE) / DEBUG_TILE_STRIDE;
        const std::uint32_t reg = (word.offset - DEBUG_BASE) % DEBUG_TILE_STRIDE / 4;
        // Only named registers of live tiles are refused. An unnamed register, or any register of
        // a tile at or above the count, may be written.
        if (tile < scenario.tile_count && !debug_register_name(reg).empty()) {
            return ScenarioError{word.line,
                                 fmt::format("window offset {:#x} is {} of live {}", word.offset,
                                             debug_register_name(reg), tile_label(tile))};
        }
    }
    return std::nullopt;
}

// The whole file, read with the system's reason for a failure.
std::expected<std::string, std::string> read_file(const std::string& path) {
    // strerror(errno) must run before ::close, which may change errno. For that reason each
    // failure path builds its error before closing.
    const auto failure = [&path] {
        return std::unexpected(
            fmt::format("cannot read scenario {}: {}", path, std::strerror(errno)));
    };
    // O_CLOEXEC keeps the descriptor from passing to programs started through exec.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return failure();
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        // Reads 8 KiB at a time until read returns 0 at end of file. An EINTR interruption is
        // retried rather than reported.
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count == 0) {
            break;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            auto error = failure();  // a directory fails here, with EISDIR
            ::close(fd);
            return error;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return text;
}

}  // namespace

std::string ScenarioError::message() const {
    return fmt::format("line {}: {}", line, text);
}

std::expected<Scenario, ScenarioError> parse_scenario(std::string_view text) {
    Scenario scenario;
    std::size_t number = 0;
    while (!text.empty() || number == 0) {
        ++number;
        const auto newline = text.find('\n');
        ScenarioLine line(number, text.substr(0, newline));
        // npos means this was the last line, so the remaining text becomes empty.
        text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
        if (line.blank()) {
            continue;
        }
        parse_line(line, scenario);
        // The first line with an error ends the parse, and the settings from earlier lines are
        // discarded with it.
        if (line.error()) {
            return std::unexpected(*line.error());
        }
    }
    // These checks need the final tile count, so they wait until every line is read. Tile ranges
    // are checked before word offsets.
    if (auto error = check_tiles_below_count(scenario)) {
        return std::unexpected(std::move(*error));
    }
    if (auto error = check_words_outside_live_tiles(scenario)) {
        return std::unexpected(std::move(*error));
    }
    return scenario;
}

std::expected<Scenario, std::string> load_scenario_file(const std::string& path) {
    const auto text = read_file(path);
    if (!text) {
        return std::unexpected(text.error());
    }
    auto scenario = parse_scenario(*text);
    if (!scenario) {
        // Gives "path:line: text", not ScenarioError::message's "line N: text".
        return std::unexpected(
            fmt::format("{}:{}: {}", path, scenario.error().line, scenario.error().text));
    }
    return std::move(*scenario);
}

}  // namespace vek_sim
