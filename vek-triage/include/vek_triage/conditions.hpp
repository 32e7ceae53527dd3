#pragma once

// What flags a tile, and how the map draws it.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vek_triage/card_reading.hpp"

namespace vek_triage {

// The conditions that flag a tile, in the order JSON Lines and OpenMetrics list them.
enum class Condition : std::uint8_t {
    Unreadable,         // a read of the tile failed
    ReceiveError,       // the exchange saw a receive error
    NotProgressing,     // a running supervisor whose program counter never changed
    SupervisorStopped,  // the supervisor is stopped (state 2 or 3)
    WorkerException,    // a worker's status word names an exception
    ExchangeState,      // an exchange state word is not zero
};
inline constexpr std::size_t CONDITION_COUNT = 6;

class Conditions {
  public:
    void set(Condition condition) noexcept { bits_.set(static_cast<std::size_t>(condition)); }
    [[nodiscard]] bool has(Condition condition) const noexcept {
        return bits_.test(static_cast<std::size_t>(condition));
    }
    [[nodiscard]] bool any() const noexcept { return bits_.any(); }

  private:
    std::bitset<CONDITION_COUNT> bits_;
};

inline constexpr std::array<Condition, CONDITION_COUNT> ALL_CONDITIONS = {
    Condition::Unreadable,        Condition::ReceiveError,    Condition::NotProgressing,
    Condition::SupervisorStopped, Condition::WorkerException, Condition::ExchangeState,
};

// The conditions most serious first: the map draws a tile by the first it has. What nothing
// could be read of comes first; then what stopped a context (the cause of a hang, as a worker's
// exception is), then what the exchange reports, then a supervisor that runs without moving (a
// symptom: it waits for one of the above), and last data still to come.
inline constexpr std::array<Condition, CONDITION_COUNT> PRECEDENCE = {
    Condition::Unreadable,   Condition::WorkerException, Condition::SupervisorStopped,
    Condition::ReceiveError, Condition::NotProgressing,  Condition::ExchangeState,
};

// The condition's name in JSON and OpenMetrics: "receive_error".
[[nodiscard]] std::string_view condition_name(Condition condition) noexcept;

[[nodiscard]] Conditions conditions_of(const CardReading& card, const TileReading& tile);

// The exception that worker `worker` (1 to 6) of the tile names; None for a worker not read. The
// one place a worker's status word is decoded.
[[nodiscard]] vek_driver::TileException worker_exception(const TileReading& tile,
                                                         std::uint32_t worker) noexcept;

// What one map cell shows: a tile's most serious condition, else its supervisor's state.
enum class Cell : std::uint8_t {
    Unreadable,
    ReceiveError,
    NotProgressing,
    SupervisorStopped,
    WorkerException,
    ExchangeState,
    Inactive,
    Running,
    Absent,  // no tile at this place
};

struct CellStyle {
    char glyph;               // in the text map
    std::string_view label;   // in the legends
    std::string_view ansi;    // SGR parameters of its colour on a terminal; empty: none
    std::string_view colour;  // its fill in the SVG map
    std::string_view ink;     // the colour of its glyph on that fill in the SVG map
};

[[nodiscard]] Cell cell_of(const TileReading& tile, Conditions conditions) noexcept;
// The cell that draws a condition.
[[nodiscard]] Cell cell_of(Condition condition) noexcept;
// A tile's conditions after its most serious one, most serious first: the map marks the first
// of them as well.
[[nodiscard]] std::optional<Condition> secondary_condition(Conditions conditions) noexcept;
[[nodiscard]] const CellStyle& style_of(Cell cell) noexcept;

// The cells a legend lists, in its order: the conditions by precedence, then the tiles without.
inline constexpr std::array<Cell, 8> LEGEND_CELLS = {
    Cell::Unreadable,   Cell::WorkerException, Cell::SupervisorStopped, Cell::ReceiveError,
    Cell::NotProgressing, Cell::ExchangeState, Cell::Inactive,          Cell::Running,
};

}  // namespace vek_triage
