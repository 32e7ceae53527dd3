/*
 * Gives the printable name of a debug register number, with one case for each TDI_ register
 * constant.
 */
#include "vek_sim/registers.hpp"

namespace vek_sim {

std::string_view debug_register_name(std::uint32_t reg) {
    switch (reg) {
        case TDI_STATUS:
            return "TDI_STATUS";
        case TDI_RUN_BREAK:
            return "TDI_RUN_BREAK";
        case TDI_INSTRUCTION:
            return "TDI_INSTRUCTION";
        case TDI_INSTRUCTION_CONTEXT:
            return "TDI_INSTRUCTION_CONTEXT";
        case TDI_RESUME:
            return "TDI_RESUME";
        case TDI_DATA:
            return "TDI_DATA";
        case TDI_INSTRUCTION_STATUS:
            return "TDI_INSTRUCTION_STATUS";
        case TDI_INSTRUCTION_CONTROL:
            return "TDI_INSTRUCTION_CONTROL";
        case TDI_INCOMING_DCOUNT:
            return "TDI_INCOMING_DCOUNT";
        case TDI_EXCHANGE_CONTROL:
            return "TDI_EXCHANGE_CONTROL";
        // A number that matches no constant gets an empty view instead of a name, so a caller has
        // to handle that case itself.
        default:
            return "";
    }
}

}  // namespace vek_sim
