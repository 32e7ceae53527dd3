#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vek_driver/tile_debug.hpp"

// Decoders of the status fields that the tile state queries report.
namespace vek_driver {

// The exception code in bits 7..4 of a context status word.
class TileException {
  public:
    enum Value : std::uint8_t {
        None = 0,
        RetirementBreak = 1,
        PatchedBreak0 = 2,
        PatchedBreak1 = 3,
        BreakOnSync = 4,
        FloatingPoint = 5,
        MemoryConflict = 6,
        InvalidExchangeConfiguration = 7,
        InvalidMemoryAddress = 8,
        InvalidOperand = 9,
        InvalidProgramCounter = 10,
        DataBreak = 11,
        InvalidInstruction = 12,
        ExchangeError = 13,
        MemoryError = 14,
        InstructionBreak = 15,
    };

    constexpr TileException(Value value) noexcept : value_(value) {}  // NOLINT: implicit

    [[nodiscard]] static constexpr TileException from_status(std::uint32_t status) noexcept {
        return TileException(static_cast<Value>((status >> 4) & 0xF));
    }

    [[nodiscard]] constexpr Value value() const noexcept { return value_; }
    // The enumerator's name, which is also its debug form.
    [[nodiscard]] std::string_view name() const noexcept;

    friend constexpr bool operator==(TileException, TileException) = default;

  private:
    Value value_;
};

// The exchange receive error code in bits 29..27 of TDI_STATUS.
class TileExchangeReceiveError {
  public:
    enum Value : std::uint8_t {
        None = 0,
        InstructionClash = 1,
        InstructionFetchClash = 2,
        Address = 3,
        Workers = 4,
        DataBreak = 5,
        Configuration = 6,
        Modification = 7,
    };

    constexpr TileExchangeReceiveError(Value value) noexcept : value_(value) {}  // NOLINT

    // The enumerator for 0..7, nothing for any other value.
    [[nodiscard]] static constexpr std::optional<TileExchangeReceiveError> from_raw(
        std::uint32_t value) noexcept {
        if (value > Modification) {
            return std::nullopt;
        }
        return TileExchangeReceiveError(static_cast<Value>(value));
    }

    [[nodiscard]] constexpr Value value() const noexcept { return value_; }
    [[nodiscard]] std::string_view name() const noexcept;

    friend constexpr bool operator==(TileExchangeReceiveError, TileExchangeReceiveError) = default;

  private:
    Value value_;
};

static_assert(sizeof(TileException) == 1 && sizeof(TileExchangeReceiveError) == 1);

// The fields of TDI_STATUS: two state bits per context (context c in bits 2c+1..2c) and the
// exchange receive error in bits 29..27. Every other bit is ignored.
namespace tdi_status {

// 0 inactive, 1 running, 2 or 3 stopped. Unchecked: callers pass contexts below 7.
[[nodiscard]] constexpr std::uint32_t context_state(std::uint32_t status,
                                                    std::uint32_t context) noexcept {
    return (status >> (2 * context)) & 3U;
}

[[nodiscard]] constexpr TileExchangeReceiveError receive_error(std::uint32_t status) noexcept {
    // Three bits always decode.
    return *TileExchangeReceiveError::from_raw((status >> 27) & 7U);
}

}  // namespace tdi_status

// A tile's TDI_STATUS decoded whole, from one read: every context's state and the receive error.
struct TileStatus {
    std::array<std::uint32_t, TILE_CONTEXT_COUNT> context_states;
    TileExchangeReceiveError receive_error;

    [[nodiscard]] static constexpr TileStatus decode(std::uint32_t status) noexcept {
        TileStatus decoded{{}, tdi_status::receive_error(status)};
        for (std::uint32_t context = 0; context < TILE_CONTEXT_COUNT; ++context) {
            decoded.context_states[context] = tdi_status::context_state(status, context);
        }
        return decoded;
    }

    friend constexpr bool operator==(const TileStatus&, const TileStatus&) = default;
};

}  // namespace vek_driver
