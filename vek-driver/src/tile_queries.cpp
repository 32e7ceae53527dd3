// Device's tile state queries: context states, the receive error and the exchange words read
// directly; the context status word and the program counter read in a context bracket.

#include "vek_driver/device.hpp"

namespace vek_driver {

// One TDI_STATUS read; tdi_status::context_state takes out the field of the requested context.
Result<std::uint32_t> Device::tile_context_state(std::uint16_t physical_tile,
                                                 std::uint32_t context) const {
    if (context >= TILE_CONTEXT_COUNT) {
        return std::unexpected(DriverError::invalid("tile context out of range"));
    }
    auto status = read_tile_debug(physical_tile, TDI_STATUS);
    if (!status) {
        // Returned as it is, because the read already has the result type.
        return status;
    }
    return tdi_status::context_state(*status, context);
}

Result<TileExchangeReceiveError> Device::tile_exchange_receive_error(
    std::uint16_t physical_tile) const {
    // Here the error has to be moved into a Result of a different type, TileExchangeReceiveError.
    auto status = read_tile_debug(physical_tile, TDI_STATUS);
    if (!status) {
        return std::unexpected(std::move(status.error()));
    }
    return tdi_status::receive_error(*status);
}

Result<TileStatus> Device::decoded_tdi_status(std::uint16_t physical_tile) const {
    auto status = read_tile_debug(physical_tile, TDI_STATUS);
    if (!status) {
        return std::unexpected(std::move(status.error()));
    }
    return TileStatus::decode(*status);
}

// Two separate reads, so the two words can come from different moments; if the first read fails,
// the second is not made.
Result<ExchangeState> Device::tile_exchange_state(std::uint16_t physical_tile) const {
    auto incoming_dcount = read_tile_debug(physical_tile, TDI_INCOMING_DCOUNT);
    if (!incoming_dcount) {
        return std::unexpected(std::move(incoming_dcount.error()));
    }
    auto exchange_control = read_tile_debug(physical_tile, TDI_EXCHANGE_CONTROL);
    if (!exchange_control) {
        return std::unexpected(std::move(exchange_control.error()));
    }
    return ExchangeState{*incoming_dcount, *exchange_control};
}

Result<std::uint32_t> Device::read_tile_context_status(std::uint16_t physical_tile,
                                                       std::uint32_t context) const {
    // false: unlike read_tile_special_register, this read does not take an inactive context as
    // quiescent.
    return read_tile_special_in_context(
        physical_tile, context, tdi_instruction::get_special_m(0, SPECIAL_CONTEXT_STATUS), false);
}

Result<std::uint32_t> Device::read_tile_program_counter(std::uint16_t physical_tile,
                                                        std::uint32_t context) const {
    return read_tile_special_in_context(
        physical_tile, context, tdi_instruction::get_special_m(0, SPECIAL_PROGRAM_COUNTER), false);
}

Result<std::uint32_t> Device::read_tile_special_register(std::uint16_t physical_tile,
                                                         std::uint32_t context,
                                                         std::uint8_t special) const {
    // A special register read by number takes an inactive context as quiescent.
    return read_tile_special_in_context(physical_tile, context,
                                        tdi_instruction::get_special_m(0, special), true);
}

Result<std::uint32_t> Device::read_tile_worker_status(std::uint16_t physical_tile,
                                                      std::uint32_t context) const {
    // The supervisor context is refused before any register access; any other context reads its
    // context status word.
    if (context == SUPERVISOR_CONTEXT) {
        return std::unexpected(DriverError::invalid("worker status requires a worker context"));
    }
    return read_tile_context_status(physical_tile, context);
}

}  // namespace vek_driver
