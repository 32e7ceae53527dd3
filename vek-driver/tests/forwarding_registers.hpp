#pragma once

// The base of the tests' fakes of the context brackets' seam (detail::TileDebugRegisters).

#include <cstdint>

#include "vek_driver/device.hpp"

namespace vek_driver::test_support {

// Forwards every operation of the seam to a real Device. A fake derives from it and declares
// only the operation it breaks, under the same name: the brackets are templates instantiated on
// the fake's own type, so the fake's member hides the forwarding one at compile time, and the
// operations it leaves alone reach the device. Plain hiding, not CRTP or virtual members: the
// base never calls an operation of its own, so nothing needs to reach back into the fake. The
// forwarded calls are Device's, so an operation built from others (an M register read runs an
// instruction and reads TDI_DATA) makes those inner calls on the device, never on the fake.
// Hand the brackets the fake itself, not a reference to this base.
class ForwardingRegisters {
  public:
    explicit ForwardingRegisters(const Device& device) : device_(device) {}

    [[nodiscard]] Result<std::uint32_t> tile_context_state(std::uint16_t physical_tile,
                                                           std::uint32_t context) const {
        return device_.tile_context_state(physical_tile, context);
    }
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
    [[nodiscard]] Result<std::uint32_t> read_tile_m_register_in_context(
        std::uint16_t physical_tile, std::uint32_t context, std::uint32_t register_number) const {
        return device_.read_tile_m_register_in_context(physical_tile, context, register_number);
    }
    [[nodiscard]] BracketRecord* bracket_record() const { return device_.bracket_record(); }

  private:
    const Device& device_;
};

static_assert(detail::TileDebugRegisters<ForwardingRegisters>);

}  // namespace vek_driver::test_support
