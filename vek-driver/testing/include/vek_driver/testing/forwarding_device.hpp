#pragma once

// The base of every test's fake of a seam over Device: the context brackets'
// (detail::TileDebugRegisters), the tool's scan (TileQueries) and vek-triage's walk
// (TriageQueries). Each of those concepts lists a part of Device's operations; this base
// forwards all of them to a real Device, so it serves all three.

#include <cstdint>

#include "vek_driver/device.hpp"

namespace vek_driver::testing {

// A fake derives from it and declares only the operation it breaks, under the same name: the
// code under test is a template instantiated on the fake's own type, so the fake's member hides
// the forwarding one at compile time, and the operations it leaves alone reach the device. Plain
// hiding, not CRTP or virtual members: the base never calls an operation of its own, so nothing
// needs to reach back into the fake. The forwarded calls are Device's, so an operation built
// from others (an M register read runs an instruction and reads TDI_DATA) makes those inner calls
// on the device, never on the fake. Hand the code under test the fake itself, not a reference to
// this base.
class ForwardingDevice {
  public:
    explicit ForwardingDevice(const Device& device) : device_(device) {}

    // Tile debug registers and instructions.
    [[nodiscard]] Result<std::uint32_t> read_tile_debug(std::uint16_t physical_tile,
                                                        std::uint32_t register_number) const {
        return device_.read_tile_debug(physical_tile, register_number);
    }
    [[nodiscard]] Result<void> write_tile_debug(std::uint16_t physical_tile,
                                                std::uint32_t register_number,
                                                std::uint32_t value) const {
        return device_.write_tile_debug(physical_tile, register_number, value);
    }
    [[nodiscard]] Result<void> execute_tile_instruction(std::uint16_t physical_tile,
                                                        std::uint32_t context,
                                                        std::uint32_t instruction) const {
        return device_.execute_tile_instruction(physical_tile, context, instruction);
    }
    [[nodiscard]] Result<std::uint32_t> tile_context_state(std::uint16_t physical_tile,
                                                           std::uint32_t context) const {
        return device_.tile_context_state(physical_tile, context);
    }
    [[nodiscard]] BracketRecord* bracket_record() const { return device_.bracket_record(); }

    // Reads in a context.
    [[nodiscard]] Result<std::uint32_t> read_tile_m_register_in_context(
        std::uint16_t physical_tile, std::uint32_t context, std::uint32_t register_number) const {
        return device_.read_tile_m_register_in_context(physical_tile, context, register_number);
    }
    [[nodiscard]] Result<std::uint32_t> read_tile_m_register(std::uint16_t physical_tile,
                                                             std::uint32_t context,
                                                             std::uint32_t register_number) const {
        return device_.read_tile_m_register(physical_tile, context, register_number);
    }

    // Tile state queries.
    [[nodiscard]] Result<TileStatus> decoded_tdi_status(std::uint16_t physical_tile) const {
        return device_.decoded_tdi_status(physical_tile);
    }
    [[nodiscard]] Result<TileExchangeReceiveError> tile_exchange_receive_error(
        std::uint16_t physical_tile) const {
        return device_.tile_exchange_receive_error(physical_tile);
    }
    [[nodiscard]] Result<ExchangeState> tile_exchange_state(std::uint16_t physical_tile) const {
        return device_.tile_exchange_state(physical_tile);
    }
    [[nodiscard]] Result<std::uint32_t> read_tile_program_counter(std::uint16_t physical_tile,
                                                                  std::uint32_t context) const {
        return device_.read_tile_program_counter(physical_tile, context);
    }
    [[nodiscard]] Result<std::uint32_t> read_tile_special_register(std::uint16_t physical_tile,
                                                                   std::uint32_t context,
                                                                   std::uint8_t special) const {
        return device_.read_tile_special_register(physical_tile, context, special);
    }
    [[nodiscard]] Result<std::uint32_t> read_tile_worker_status(std::uint16_t physical_tile,
                                                                std::uint32_t context) const {
        return device_.read_tile_worker_status(physical_tile, context);
    }

  private:
    const Device& device_;
};

static_assert(detail::TileDebugRegisters<ForwardingDevice>);

}  // namespace vek_driver::testing
