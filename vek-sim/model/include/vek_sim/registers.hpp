#pragma once

// The card's configuration window and its tile debug blocks, as the card defines them. This file
// is the simulated card's own copy of the register map: it must not be shared with the driver, so
// that a wrong constant on either side shows up as a failing test instead of being mirrored.

#include <cstdint>
#include <string_view>

namespace vek_sim {

inline constexpr std::uint32_t WINDOW_SIZE = 0x80000;
inline constexpr std::uint32_t WINDOW_WORDS = WINDOW_SIZE / 4;

inline constexpr std::uint32_t DEBUG_BASE = 0x30000;
inline constexpr std::uint32_t DEBUG_TILE_STRIDE = 0x40;
inline constexpr std::uint32_t DEBUG_REGISTERS_PER_TILE = 16;
// Tile debug blocks fill the window from DEBUG_BASE to its end: tile 5119 register 15 is 0x7FFFC.
inline constexpr std::uint32_t MAX_TILES = (WINDOW_SIZE - DEBUG_BASE) / DEBUG_TILE_STRIDE;
inline constexpr std::uint32_t DEFAULT_TILE_COUNT = 1472;

inline constexpr std::uint32_t CONTEXTS_PER_TILE = 7;  // 0 supervisor, 1..6 workers
inline constexpr std::uint32_t M_REGISTERS = 16;
inline constexpr std::uint32_t SPECIAL_REGISTERS = 256;

inline constexpr std::uint32_t SPECIAL_PROGRAM_COUNTER = 0x00;
inline constexpr std::uint32_t SPECIAL_STATUS = 0x01;
inline constexpr std::uint32_t SPECIAL_DEBUG_DATA = 0x70;  // TDI_DATA as the tile sees it
inline constexpr std::uint32_t SPECIAL_INCOMING_MUXPAIR = 0xA1;
inline constexpr std::uint32_t SPECIAL_INCOMING_FORMAT = 0xA3;

// Debug register numbers within a tile's block.
inline constexpr std::uint32_t TDI_STATUS = 0;
inline constexpr std::uint32_t TDI_RUN_BREAK = 1;
inline constexpr std::uint32_t TDI_INSTRUCTION = 3;
inline constexpr std::uint32_t TDI_INSTRUCTION_CONTEXT = 4;
inline constexpr std::uint32_t TDI_RESUME = 6;
inline constexpr std::uint32_t TDI_DATA = 7;
inline constexpr std::uint32_t TDI_INSTRUCTION_STATUS = 8;
inline constexpr std::uint32_t TDI_INSTRUCTION_CONTROL = 9;
inline constexpr std::uint32_t TDI_INCOMING_DCOUNT = 10;
inline constexpr std::uint32_t TDI_EXCHANGE_CONTROL = 11;

// Context states as TDI_STATUS shows them.
inline constexpr std::uint8_t STATE_INACTIVE = 0;
inline constexpr std::uint8_t STATE_RUNNING = 1;
inline constexpr std::uint8_t STATE_STOPPED = 2;
inline constexpr std::uint8_t STATE_STOPPED_ALT = 3;

// TDI_STATUS fields: 2 bits per context in bits 13..0, receive error in bits 29..27.
inline constexpr std::uint32_t STATUS_STATE_MASK = 0x3FFF;
inline constexpr std::uint32_t STATUS_CONTEXT_STATE_BITS = 2;  // context c in bits 2c+1..2c
inline constexpr std::uint32_t STATUS_CONTEXT_STATE_MASK = 0x3;
inline constexpr std::uint32_t STATUS_RECEIVE_ERROR_SHIFT = 27;
inline constexpr std::uint32_t STATUS_RECEIVE_ERROR_MASK = 0x7u << STATUS_RECEIVE_ERROR_SHIFT;

// TDI_INSTRUCTION_STATUS.
inline constexpr std::uint32_t INSTRUCTION_BUSY = 0x8;
inline constexpr std::uint32_t INSTRUCTION_FAILURE_MASK = 0x7;
// Failure bits the card sets by itself; a scenario may inject any other failure status.
inline constexpr std::uint32_t FAILURE_BAD_CONTROL = 0x1;  // control register did not hold 6
inline constexpr std::uint32_t FAILURE_BAD_CONTEXT = 0x2;  // context number 7 or above
inline constexpr std::uint32_t FAILURE_BAD_WORD = 0x4;     // an instruction word the card lacks
inline constexpr std::uint32_t INSTRUCTION_CONTROL_RUN = 6;

// The two instruction words the card executes.
inline constexpr std::uint32_t PUT_DEBUG_DATA_BASE = 0x43008070;  // | m << 20: M[m] -> TDI_DATA
inline constexpr std::uint32_t PUT_DEBUG_DATA_M_SHIFT = 20;
inline constexpr std::uint32_t PUT_DEBUG_DATA_M_MASK = 0xFu << PUT_DEBUG_DATA_M_SHIFT;
inline constexpr std::uint32_t GET_SPECIAL_BASE = 0x41000000;  // | m << 16 | s: special s -> M[m]
inline constexpr std::uint32_t GET_SPECIAL_M_SHIFT = 16;
inline constexpr std::uint32_t GET_SPECIAL_M_MASK = 0xFu << GET_SPECIAL_M_SHIFT;
inline constexpr std::uint32_t GET_SPECIAL_REGISTER_MASK = 0xFF;
inline constexpr std::uint32_t GET_SPECIAL_OPERAND_MASK =
    GET_SPECIAL_M_MASK | GET_SPECIAL_REGISTER_MASK;
static_assert(PUT_DEBUG_DATA_M_MASK == 0x00F00000 && GET_SPECIAL_OPERAND_MASK == 0x000F00FF);

// The kernel driver's node for the first card, and its control requests.
inline constexpr std::string_view DEFAULT_NODE = "/dev/vek0";
inline constexpr unsigned long IOCTL_ATTACH = 0xC008ED0AUL;
inline constexpr unsigned long IOCTL_SET_ID = 0xC008ED0EUL;

inline constexpr std::uint32_t debug_offset(std::uint32_t tile, std::uint32_t reg) {
    return DEBUG_BASE + tile * DEBUG_TILE_STRIDE + reg * 4;
}

// Name of a debug register ("TDI_STATUS"), or "" for the plain storage registers.
std::string_view debug_register_name(std::uint32_t reg);

}  // namespace vek_sim
