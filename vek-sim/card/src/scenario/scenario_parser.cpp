/*
 * Parses scenario text into a Scenario, one line at a time. parse_scenario splits the text into
 * lines, skips blank ones and passes each to parse_line, which dispatches on the first word.
 * Helpers read words, numbers and ranges through ScenarioLine, which records the first failure,
 * and parsing stops at the first line with an error. Tile and word lines are appended in order
 * along with their line numbers, while the other settings overwrite scalar fields, so the last one
 * wins. Once every line is read, check_against_tile_count checks the tile and word lines against
 * the final tile count.
 */
#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "scenario_line.hpp"
#include "vek_sim/names.hpp"
#include "vek_sim/scenario.hpp"

namespace vek_sim {
namespace {

// These are upper limits for the log capacity and for a stall in milliseconds.
constexpr std::uint32_t MAX_LOG_CAPACITY = 1u << 24;
constexpr std::uint32_t MAX_STALL_MS = 600'000;
// Status bits that hold the context states and the receive error, which a status-bits line may not
// set.
constexpr std::uint32_t RESERVED_STATUS_BITS = STATUS_STATE_MASK | STATUS_RECEIVE_ERROR_MASK;

// This accepts either a known name or a number from 1 to 4095. "EIO" gives EIO, "5" gives 5, and
// "0" fails.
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
    line.fail(fmt::format("unknown errno name '{}'", *name));
    return std::nullopt;
}

// The range is first..3. Break states pass STATE_STOPPED as first, so a lower state is rejected.
std::optional<std::uint8_t> state_value(ScenarioLine& line, std::uint32_t first = 0) {
    const auto state = line.number("state", first, 3);
    return state ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*state)) : std::nullopt;
}

std::optional<bool> stops_or_not(ScenarioLine& line) {
    const auto word = line.word("'stops' or 'does-not-stop'");
    if (!word) {
        return std::nullopt;
    }
    if (*word == "stops" || *word == "does-not-stop") {
        return *word == "stops";
    }
    line.fail(fmt::format("expected 'stops' or 'does-not-stop', found '{}'", *word));
    return std::nullopt;
}

void parse_default(ScenarioLine& line, Scenario& scenario) {
    const auto what = line.word("default setting");
    if (!what) {
        return;
    }
    if (*what == "supervisor" || *what == "worker") {
        line.expect("state");
        if (const auto state = state_value(line)) {
            (*what == "supervisor" ? scenario.supervisor_state : scenario.worker_state) = *state;
        }
    } else if (*what == "stop-delay") {
        if (const auto reads = line.number("stop delay")) {
            scenario.stop_delay = *reads;
        }
    } else if (*what == "inactive") {
        if (const auto stops = stops_or_not(line)) {
            scenario.inactive_stops = *stops;
        }
    } else if (*what == "break-state") {
        // A break state below STATE_STOPPED is rejected by the range.
        if (const auto state = state_value(line, STATE_STOPPED)) {
            scenario.break_state = *state;
        }
    } else {
        line.fail(fmt::format("unknown default '{}'", *what));
    }
}

void parse_fault(ScenarioLine& line, Scenario& scenario) {
    const auto call = line.word("driver call");
    if (!call) {
        return;
    }
    DriverFaults& faults = scenario.faults;
    CallFault* fault = nullptr;
    bool is_request = false;
    if (*call == "open") {
        fault = &faults.open;
    } else if (*call == "mmap") {
        fault = &faults.mmap;
    } else if (*call == "munmap") {
        fault = &faults.munmap;
    } else if (*call == "close") {
        fault = &faults.close;
    } else if (*call == "attach") {
        fault = &faults.attach;
        is_request = true;
    } else if (*call == "set-id") {
        fault = &faults.set_id;
        is_request = true;
    } else {
        line.fail(fmt::format("unknown driver call '{}'", *call));
        return;
    }
    // attach and set-id alone may take "result N [errno E]", which sets a positive result with
    // errno 0 unless one is given. Every other form reads an errno and makes the result -1.
    if (is_request && line.accept("result")) {
        const auto result = line.number("result", 1, INT32_MAX);
        std::optional<int> error = 0;
        if (line.accept("errno")) {
            error = errno_value(line);
        }
        // If either value failed, its error is already on the line and the fault is left
        // unchanged.
        if (result && error) {
            *fault = CallFault{1, *error, *result};
        }
        return;
    }
    if (const auto error = errno_value(line)) {
        *fault = CallFault{1, *error, -1};
    }
}

void parse_interrupt(ScenarioLine& line, Scenario& scenario) {
    const auto name = line.word("signal name");
    if (!name) {
        return;
    }
    const auto signal = signal_from_name(*name);
    if (!signal) {
        line.fail(fmt::format("unknown signal '{}'", *name));
        return;
    }
    // The access number starts at 1.
    line.expect("at");
    if (const auto access = line.number("access number", 1)) {
        scenario.interrupt = InterruptFault{*signal, 0, *access};
    }
}

// The change, once every value of the line was read; a value that failed to read has already
// recorded its error on the line. Callers read the values into locals first, so that the
// line's words are taken in order (the order of arguments is unspecified).
template <typename Change, typename... Values>
std::optional<Change> change_of(const std::optional<Values>&... values) {
    // The fold is true only if every value parsed.
    if (!(values.has_value() && ...)) {
        return std::nullopt;
    }
    return Change{*values...};
}

std::optional<ContextChange> parse_context_change(ScenarioLine& line) {
    const auto what = line.word("context setting");
    if (!what) {
        return std::nullopt;
    }
    if (*what == "state") {
        return change_of<ContextState>(state_value(line));
    }
    if (*what == "m") {
        const auto reg = line.number("M register", 0, M_REGISTERS - 1);
        const auto value = line.number("value");
        return change_of<MRegisterValue>(reg, value);
    }
    if (*what == "special") {
        const auto reg = line.number("special register", 0, SPECIAL_REGISTERS - 1);
        const auto value = line.number("value");
        return change_of<SpecialRegisterValue>(reg, value);
    }
    if (*what == "pc" || *what == "status-word") {
        // pc and status-word are shorthands for setting one named special register.
        const std::uint32_t reg = *what == "pc" ? SPECIAL_PROGRAM_COUNTER : SPECIAL_STATUS;
        // Only one word is read inside the call here, so the order of arguments does not matter.
        return change_of<SpecialRegisterValue>(std::optional(reg), line.number("value"));
    }
    if (*what == "exception") {
        return change_of<ExceptionCode>(line.number("exception code", 0, 15));
    }
    if (*what == "stop-delay") {
        return change_of<StopDelay>(line.number("stop delay"));
    }
    if (*what == "never-stops") {
        return NeverStops{};
    }
    if (*what == "inactive") {
        return change_of<InactiveStops>(stops_or_not(line));
    }
    if (*what == "break-state") {
        return change_of<BreakState>(state_value(line, STATE_STOPPED));
    }
    line.fail(fmt::format("unknown context setting '{}'", *what));
    return std::nullopt;
}

std::optional<TileChange> parse_busy(ScenarioLine& line) {
    const bool forever = line.accept("forever");
    // forever reads no count, and the 0 is only a placeholder that BusyForever does not use.
    const auto reads = forever ? std::optional(0u) : line.number("busy read count");
    std::optional<std::uint32_t> value = INSTRUCTION_BUSY;
    if (line.accept("value")) {
        value = line.number("busy value");
        // The busy value must keep INSTRUCTION_BUSY set.
        if (value && !(*value & INSTRUCTION_BUSY)) {
            line.fail(fmt::format("busy value {:#x} does not have bit 3 set", *value));
        }
    }
    if (forever) {
        return change_of<BusyForever>(value);
    }
    return change_of<BusyReads>(reads, value);
}

std::optional<TileChange> parse_fail_instruction(ScenarioLine& line) {
    const auto nth = line.number("instruction number", 1);
    line.expect("status");
    const auto status = line.number("failure status");
    // The status checks below still return a change, but the error recorded on the line makes
    // parse_scenario stop.
    if (!nth || !status) {
        return std::nullopt;
    }
    if (*status & INSTRUCTION_BUSY) {
        line.fail(fmt::format("failure status {:#x} has bit 3 (busy) set", *status));
    } else if (!(*status & INSTRUCTION_FAILURE_MASK)) {
        line.fail(fmt::format("failure status {:#x} has none of bits 2..0 set", *status));
    }
    return FailInstruction{*nth, *status};
}

std::optional<TileChange> parse_stall(ScenarioLine& line) {
    const auto which = line.word("'status' or 'instruction-status'");
    if (!which) {
        return std::nullopt;
    }
    if (*which != "status" && *which != "instruction-status") {
        line.fail(fmt::format("expected 'status' or 'instruction-status', found '{}'", *which));
        return std::nullopt;
    }
    const auto nth = line.number("read number", 1);
    const auto ms = line.number("stall milliseconds", 1, MAX_STALL_MS);
    // Both numbers are read before choosing the kind, keeping the words in order.
    const auto stall = change_of<Stall>(nth, ms);
    if (*which == "status") {
        return change_of<StatusStall>(stall);
    }
    return change_of<InstructionStatusStall>(stall);
}

std::optional<TileChange> parse_tile_change(ScenarioLine& line) {
    const auto what = line.word("tile setting");
    if (!what) {
        return std::nullopt;
    }
    if (*what == "context") {
        // The context range is inclusive and bounded by the contexts in a tile.
        const auto contexts = line.range("context number", 0, CONTEXTS_PER_TILE - 1);
        if (!contexts) {
            return std::nullopt;
        }
        auto change = parse_context_change(line);
        if (!change) {
            return std::nullopt;
        }
        return ContextSetting{contexts->first, contexts->last, std::move(*change)};
    }
    if (*what == "run-break") {
        return change_of<RunBreakMask>(line.number("run-break mask"));
    }
    if (*what == "receive-error") {
        return change_of<ReceiveError>(line.number("receive error", 0, 7));
    }
    if (*what == "exchange") {
        const auto dcount = line.number("incoming dcount");
        const auto control = line.number("exchange control");
        return change_of<ExchangeWords>(dcount, control);
    }
    if (*what == "status-bits") {
        const auto bits = line.number("status bits");
        if (bits && (*bits & RESERVED_STATUS_BITS)) {
            line.fail(fmt::format(
                "status bits {:#x} overlap the context states or the receive error", *bits));
        }
        return change_of<StatusBits>(bits);
    }
    if (*what == "data") {
        return change_of<DebugData>(line.number("value"));
    }
    if (*what == "register") {
        const auto reg = line.number("debug register", 0, DEBUG_REGISTERS_PER_TILE - 1);
        // Register lines are allowed only for unnamed debug registers; named ones have their own
        // settings.
        if (reg && !debug_register_name(*reg).empty()) {
            line.fail(fmt::format("debug register {} is not a plain storage register", *reg));
        }
        const auto value = line.number("value");
        return change_of<PlainRegister>(reg, value);
    }
    if (*what == "busy") {
        return parse_busy(line);
    }
    if (*what == "fail-instruction") {
        return parse_fail_instruction(line);
    }
    if (*what == "completion-status") {
        const auto status = line.number("completion status");
        if (status && (*status & (INSTRUCTION_BUSY | INSTRUCTION_FAILURE_MASK))) {
            line.fail(fmt::format("completion status {:#x} has some of bits 3..0 set", *status));
        }
        return change_of<CompletionStatus>(status);
    }
    if (*what == "stall") {
        return parse_stall(line);
    }
    line.fail(fmt::format("unknown tile setting '{}'", *what));
    return std::nullopt;
}

void parse_tile(ScenarioLine& line, Scenario& scenario) {
    const auto tiles = line.range("tile number", 0, MAX_TILES - 1);
    if (!tiles) {
        return;
    }
    auto change = parse_tile_change(line);
    // finish checks the rest of the line. Only a fully read line is appended, together with its
    // line number.
    if (line.finish() && change) {
        scenario.tiles.push_back(
            TileSetting{line.number(), tiles->first, tiles->last, std::move(*change)});
    }
}

void parse_word(ScenarioLine& line, Scenario& scenario) {
    const auto offset = line.number("window offset", 0, WINDOW_SIZE - 4);
    const auto value = line.number("value");
    // The range already keeps the offset at or below WINDOW_SIZE - 4; it must also fall on a
    // four-byte boundary.
    if (offset && *offset % 4 != 0) {
        line.fail(fmt::format("window offset {:#x} is not a multiple of 4", *offset));
    }
    if (offset && value && line.finish()) {
        scenario.words.push_back(WordSetting{line.number(), *offset, *value});
    }
}

void parse_line(ScenarioLine& line, Scenario& scenario) {
    const auto keyword = *line.word("setting");
    if (keyword == "tile") {
        parse_tile(line, scenario);
        return;
    }
    if (keyword == "word") {
        parse_word(line, scenario);
        return;
    }
    // Scalar settings overwrite their field, so a later line wins.
    if (keyword == "tiles") {
        if (const auto count = line.number("tile count", 1, MAX_TILES)) {
            scenario.tile_count = *count;
        }
    } else if (keyword == "default") {
        parse_default(line, scenario);
    } else if (keyword == "window") {
        const auto mode = line.word("'trapped' or 'frozen'");
        if (mode && (*mode == "trapped" || *mode == "frozen")) {
            scenario.window = *mode == "frozen" ? WindowMode::Frozen : WindowMode::Trapped;
        } else if (mode) {
            line.fail(fmt::format("expected 'trapped' or 'frozen', found '{}'", *mode));
        }
    } else if (keyword == "log-capacity") {
        if (const auto capacity = line.number("log capacity", 1, MAX_LOG_CAPACITY)) {
            scenario.log_capacity = *capacity;
        }
    } else if (keyword == "fault") {
        parse_fault(line, scenario);
    } else if (keyword == "interrupt") {
        parse_interrupt(line, scenario);
    } else {
        line.fail(fmt::format("unknown setting '{}'", keyword));
    }
    // Tile and word lines returned early because they call finish themselves.
    line.finish();
}

// Checks that need the whole scenario: the tile count may be given after the tile lines.
std::optional<ScenarioError> check_against_tile_count(const Scenario& scenario) {
    // The count is checked only here, since a tiles line may come after the lines that use it.
    for (const TileSetting& setting : scenario.tiles) {
        if (setting.last_tile >= scenario.tile_count) {
            return ScenarioError{setting.line, fmt::format("tile {} is not below the tile count {}",
                                                           setting.last_tile, scenario.tile_count)};
        }
    }
    for (const WordSetting& word : scenario.words) {
        if (word.offset < DEBUG_BASE) {
            continue;
        }
        // The offset splits into a tile and a register index. Example: DEBUG_BASE + 2 *
        // DEBUG_TILE_STRIDE + 12 gives tile 2, register 3.
        const std::uint32_t tile = (word.offset - DEBUG_BASE) / DEBUG_TILE_STRIDE;
        const std::uint32_t reg = (word.offset - DEBUG_BASE) % DEBUG_TILE_STRIDE / 4;
        // A word may not overwrite a named register of a live tile; words aimed at tiles beyond
        // the count are allowed.
        if (tile < scenario.tile_count && !debug_register_name(reg).empty()) {
            return ScenarioError{
                word.line, fmt::format("window offset {:#x} is {} of live tile {}", word.offset,
                                       debug_register_name(reg), tile)};
        }
    }
    return std::nullopt;
}

}  // namespace

std::string ScenarioError::message() const {
    return fmt::format("line {}: {}", line, text);
}

std::expected<Scenario, ScenarioError> parse_scenario(std::string_view text) {
    Scenario scenario;
    std::size_t number = 0;
    // number == 0 makes empty text still pass through the loop once as one blank line. A trailing
    // newline empties the text, so it adds no extra line.
    while (!text.empty() || number == 0) {
        ++number;
        const auto newline = text.find('\n');
        ScenarioLine line(number, text.substr(0, newline));
        text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
        if (line.blank()) {
            continue;
        }
        parse_line(line, scenario);
        // The first line with an error ends parsing and is returned.
        if (line.error()) {
            return std::unexpected(*line.error());
        }
    }
    if (auto error = check_against_tile_count(scenario)) {
        return std::unexpected(std::move(*error));
    }
    return scenario;
}

std::expected<Scenario, std::string> load_scenario_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::unexpected(fmt::format("cannot read scenario {}", path));
    }
    std::ostringstream text;
    text << file.rdbuf();
    auto scenario = parse_scenario(text.str());
    if (!scenario) {
        // Errors are prefixed with the path and line, as path:line: text.
        return std::unexpected(
            fmt::format("{}:{}: {}", path, scenario.error().line, scenario.error().text));
    }
    return std::move(*scenario);
}

}  // namespace vek_sim
