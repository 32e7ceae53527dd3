#pragma once

// A scenario: the readable description of a card's tiles and faults that a card is loaded
// from. The syntax is described in vek-sim(5) (man/vek-sim.5) and vek-sim/README.md;
// parse_scenario turns text into this form and Card::create loads it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vek_sim/card_layout.hpp"

namespace vek_sim {

// How far a running context's program counter moves each time a resume lets it go again.
inline constexpr std::uint32_t DEFAULT_PC_STEP = 4;

// What a `tile T context C ...` line sets in each context of C.
struct ContextState {
    std::uint8_t state;
};
struct MRegisterValue {
    std::uint32_t reg;
    std::uint32_t value;
};
struct SpecialRegisterValue {  // also `pc` (special 0) and `status-word` (special 1)
    std::uint32_t reg;
    std::uint32_t value;
};
struct ExceptionCode {  // bits 7..4 of the status word; its other bits are kept
    std::uint32_t code;
};
struct StopDelay {
    std::uint32_t reads;
};
struct NeverStops {};
struct InactiveStops {
    bool stops;
};
struct BreakState {
    std::uint8_t state;
};
struct PcStep {  // also `stuck`: a step of 0
    std::uint32_t step;
};

using ContextChange =
    std::variant<ContextState, MRegisterValue, SpecialRegisterValue, ExceptionCode, StopDelay,
                 NeverStops, InactiveStops, BreakState, PcStep>;

struct ContextSetting {
    std::uint32_t first_context;
    std::uint32_t last_context;
    ContextChange change;
};

// What any other `tile T ...` line sets in each tile of T.
struct RunBreakMask {
    std::uint32_t mask;
};
struct ReceiveError {
    std::uint32_t error;
};
struct ExchangeWords {
    std::uint32_t dcount;
    std::uint32_t control;
};
struct StatusBits {
    std::uint32_t bits;
};
struct DebugData {
    std::uint32_t value;
};
struct PlainRegister {
    std::uint32_t reg;
    std::uint32_t value;
};
struct BusyReads {
    std::uint32_t reads;
    std::uint32_t value;  // what a busy read shows
};
struct BusyForever {
    std::uint32_t value;
};
struct FailInstruction {
    std::uint32_t nth;  // 1-based
    std::uint32_t status;
};
struct CompletionStatus {
    std::uint32_t status;
};
struct StatusStall {
    Stall stall;
};
struct InstructionStatusStall {
    Stall stall;
};

using TileChange =
    std::variant<ContextSetting, RunBreakMask, ReceiveError, ExchangeWords, StatusBits, DebugData,
                 PlainRegister, BusyReads, BusyForever, FailInstruction, CompletionStatus,
                 StatusStall, InstructionStatusStall>;

// One `tile ...` line, applied in the order written to tiles first_tile..last_tile: physical
// tile numbers, or logical ones of the q720 card (`tile logical ...`).
struct TileSetting {
    std::size_t line;
    std::uint32_t first_tile;
    std::uint32_t last_tile;
    bool logical;
    TileChange change;
};

// The physical tile that `number` (first_tile..last_tile) of a setting names.
std::uint32_t physical_tile(const TileSetting& setting, std::uint32_t number);

// One `word OFFSET VALUE` line: a plain storage word of the window.
struct WordSetting {
    std::size_t line;
    std::uint32_t offset;
    std::uint32_t value;
};

struct DriverFaults {
    CallFault open{};
    CallFault mmap{};
    CallFault attach{};
    CallFault set_id{};
    CallFault munmap{};
    CallFault close{};
};

struct Scenario {
    std::uint32_t tile_count = DEFAULT_TILE_COUNT;
    std::uint8_t supervisor_state = STATE_INACTIVE;
    std::uint8_t worker_state = STATE_INACTIVE;
    std::uint32_t stop_delay = 0;
    bool inactive_stops = true;
    std::uint8_t break_state = STATE_STOPPED;
    std::uint32_t pc_step = DEFAULT_PC_STEP;
    WindowMode window = WindowMode::Trapped;
    std::uint64_t log_capacity = 1u << 20;
    DriverFaults faults;
    InterruptFault interrupt{};
    std::vector<TileSetting> tiles;
    std::vector<WordSetting> words;
};

struct ScenarioError {
    std::size_t line;  // 1-based
    std::string text;

    // "line 3: unknown setting 'tilee'"
    [[nodiscard]] std::string message() const;
};

std::expected<Scenario, ScenarioError> parse_scenario(std::string_view text);

// Reads and parses a scenario file; errors read "FILE:LINE: text", or name the file that could
// not be read and why ("cannot read scenario FILE: Is a directory"). Any file that can be read
// is taken, a pipe or /dev/null (an empty card) included; a directory cannot.
std::expected<Scenario, std::string> load_scenario_file(const std::string& path);

}  // namespace vek_sim
