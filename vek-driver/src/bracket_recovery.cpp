/*
 * Recovers an open context bracket by handing the device, its record and the caller's owner
 * straight to the detail implementation.
 */
#include "vek_driver/bracket_recovery.hpp"

#include "vek_driver/detail/bracket_recovery_impl.hpp"

namespace vek_driver {

Result<BracketRecovery> close_open_bracket(const Device& device, BracketRecord& record,
                                           const RecordOwner& here) {
    return detail::close_open_bracket(device, record, here);
}

}  // namespace vek_driver
