// Reads of a context's M registers and, through M register 0, of the values one instruction
// places there (special registers).

#include "vek_driver/device.hpp"

namespace vek_driver {

// The caller must have stopped the context: a put_debug_data_m word copies the register into
// TDI_DATA, which is then read back.
Result<std::uint32_t> Device::read_tile_m_register_in_context(std::uint16_t physical_tile,
                                                              std::uint32_t context,
                                                              std::uint32_t register_number) const {
    // An index that put_debug_data_m cannot encode gives no word and becomes an Invalid error
    // before the tile is touched.
    const auto word = tdi_instruction::put_debug_data_m(register_number);
    if (!word) {
        return std::unexpected(DriverError::invalid("M register index out of range"));
    }
    // An instruction failure, such as the 100 ms wait running out, goes outward unchanged and
    // TDI_DATA is left unread.
    if (auto ran = execute_tile_instruction(physical_tile, context, *word); !ran) {
        return std::unexpected(std::move(ran.error()));
    }
    return read_tile_debug(physical_tile, TDI_DATA);
}

Result<std::uint32_t> Device::read_tile_m_register(std::uint16_t physical_tile,
                                                   std::uint32_t context,
                                                   std::uint32_t register_number) const {
    // With false, an inactive context is stopped as well before the read.
    return with_tile_context(physical_tile, context, false, [&] {
        return read_tile_m_register_in_context(physical_tile, context, register_number);
    });
}

Result<std::uint32_t> Device::read_tile_special_in_context(std::uint16_t physical_tile,
                                                           std::uint32_t context,
                                                           std::uint32_t instruction,
                                                           bool inactive_is_quiescent) const {
    // N = 1 saves M register 0 before the instruction overwrites it and writes it back afterwards.
    return with_tile_scratch<1>(
        physical_tile, context, inactive_is_quiescent, [&]() -> Result<std::uint32_t> {
            if (auto ran = execute_tile_instruction(physical_tile, context, instruction); !ran) {
                return std::unexpected(std::move(ran.error()));
            }
            // Read inside the bracket, before the saved value is put back.
            return read_tile_m_register_in_context(physical_tile, context, 0);
        });
}

}  // namespace vek_driver
