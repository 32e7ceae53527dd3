#pragma once

#include <cstdint>
#include <string>

#include "vek_driver/testing/forwarding_device.hpp"

namespace vek_driver::test_support {

// The Nth write of one register reports a failure after it was made. No card can fail a
// register access; this is how the precedence of such failures is shown.
class FailingWrites : public testing::ForwardingDevice {
  public:
    FailingWrites(const Device& device, std::uint32_t reg, int nth)
        : testing::ForwardingDevice(device), reg_(reg), nth_(nth) {}

    Result<void> write_tile_debug(std::uint16_t tile, std::uint32_t reg,
                                  std::uint32_t value) const {
        auto written = testing::ForwardingDevice::write_tile_debug(tile, reg, value);
        if (reg == reg_ && ++seen_ == nth_) {
            return std::unexpected(
                DriverError::invalid("write of register " + std::to_string(reg) + " failed"));
        }
        return written;
    }

  private:
    std::uint32_t reg_;
    int nth_;
    mutable int seen_ = 0;
};

}  // namespace vek_driver::test_support
