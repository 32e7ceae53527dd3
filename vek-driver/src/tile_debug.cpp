/*
 * Runs one debug instruction on a tile and reads a context's run state. The instruction path
 * writes three tile debug registers, with the instruction word last because that write starts it,
 * then polls the instruction status through busy_wait until the busy bit clears. The state query
 * checks the context number, reads TDI_STATUS once and decodes that context's field from it.
 */
#include <fmt/format.h>

#include "vek_driver/busy_wait.hpp"
#include "vek_driver/device.hpp"

namespace vek_driver {

Result<void> Device::execute_tile_instruction(std::uint16_t physical_tile, std::uint32_t context,
                                              std::uint32_t instruction) const {
    // The first write that fails returns its error, and the writes after it are skipped.
    if (auto r =
            write_tile_debug(physical_tile, TDI_INSTRUCTION_CONTROL, TDI_INSTRUCTION_CONTROL_RUN);
        !r) {
        return r;
    }
    if (auto r = write_tile_debug(physical_tile, TDI_INSTRUCTION_CONTEXT, context); !r) {
        return r;
    }
    // The instruction word goes last: writing it starts the instruction.
    if (auto r = write_tile_debug(physical_tile, TDI_INSTRUCTION, instruction); !r) {
        return r;
    }
    // The lambda returns false to keep polling, true when the instruction is done, or an error
    // that ends the wait.
    return busy_wait("TDI instruction", [&]() -> Result<bool> {
        auto status = read_tile_debug(physical_tile, TDI_INSTRUCTION_STATUS);
        if (!status) {
            return std::unexpected(std::move(status.error()));
        }
        // Busy is tested before failed, so the failed bit is looked at only once the instruction
        // has finished.
        if ((*status & TDI_INSTRUCTION_BUSY) != 0) {
            return false;
        }
        if ((*status & TDI_INSTRUCTION_FAILED) != 0) {
            // The status goes into the text, for example "TDI instruction failed with status 0x4".
            return std::unexpected(DriverError::invalid(
                fmt::format("TDI instruction failed with status 0x{:x}", *status)));
        }
        return true;
    });
}

Result<std::uint32_t> Device::tile_context_state(std::uint16_t physical_tile,
                                                 std::uint32_t context) const {
    // The context number is checked before any register read.
    if (context >= TILE_CONTEXT_COUNT) {
        return std::unexpected(DriverError::invalid("tile context out of range"));
    }
    auto status = read_tile_debug(physical_tile, TDI_STATUS);
    if (!status) {
        return status;
    }
    return tdi_status::context_state(*status, context);
}

}  // namespace vek_driver
