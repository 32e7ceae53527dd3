#pragma once

// A fake of the brackets' seam that sees each call writing to the card as one step: it notes the
// bracket record as it stands when the step is made, and can end the bracket right after a step
// the way a killed run ends (an exception, which skips every restore path of the brackets).

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "vek_driver/bracket_record.hpp"
#include "vek_driver/testing/forwarding_device.hpp"  // with device.hpp, the brackets

namespace vek_driver::test_support {

// The fields a bracket writes, as plain numbers.
struct RecordFields {
    std::uint32_t held = 0;
    std::uint32_t releasing = 0;
    std::uint32_t tile = 0;
    std::uint32_t context = 0;
    std::uint32_t initial_state = 0;
    std::uint32_t old_run_break = 0;
    std::uint32_t stop_request = 0;
    std::uint32_t saved_m0 = 0;
    friend bool operator==(const RecordFields&, const RecordFields&) = default;
    friend std::ostream& operator<<(std::ostream& out, const RecordFields& f) {
        return out << fmt::format(
                   "{{held {} releasing {} tile {} context {} initial {} old {:#x} stop {:#x} "
                   "saved {:#x}}}",
                   f.held, f.releasing, f.tile, f.context, f.initial_state, f.old_run_break,
                   f.stop_request, f.saved_m0);
    }
};

inline RecordFields fields_of(const BracketRecord& r) {
    const auto get = [](const std::atomic<std::uint32_t>& field) {
        return field.load(std::memory_order_relaxed);
    };
    return {get(r.held),          get(r.releasing),     get(r.tile),         get(r.context),
            get(r.initial_state), get(r.old_run_break), get(r.stop_request), get(r.saved_m0)};
}

inline void fill(BracketRecord& r, const RecordFields& f) {
    r.tile = f.tile;
    r.context = f.context;
    r.initial_state = f.initial_state;
    r.old_run_break = f.old_run_break;
    r.stop_request = f.stop_request;
    r.saved_m0 = f.saved_m0;
    r.releasing = f.releasing;
    r.held = f.held;
}

// One card write and the record as it stood when the write was made.
struct NotedStep {
    std::string write;
    RecordFields record;
    friend bool operator==(const NotedStep&, const NotedStep&) = default;
    friend std::ostream& operator<<(std::ostream& out, const NotedStep& s) {
        return out << s.write << " with " << s.record;
    }
};

// Thrown where the run is killed.
struct Killed {};

class CardWriteSteps : public testing::ForwardingDevice {
  public:
    // `kill_after`: the run dies right after that many steps (0: before the first).
    explicit CardWriteSteps(const Device& device, std::optional<int> kill_after = std::nullopt)
        : testing::ForwardingDevice(device), kill_after_(kill_after) {}

    Result<void> write_tile_debug(std::uint16_t tile, std::uint32_t reg,
                                  std::uint32_t value) const {
        return step(fmt::format("W r{} {:#x}", reg, value),
                    [&] { return testing::ForwardingDevice::write_tile_debug(tile, reg, value); });
    }
    Result<void> execute_tile_instruction(std::uint16_t tile, std::uint32_t context,
                                          std::uint32_t word) const {
        return step(fmt::format("run {:#x}", word), [&] {
            return testing::ForwardingDevice::execute_tile_instruction(tile, context, word);
        });
    }
    Result<std::uint32_t> read_tile_m_register_in_context(std::uint16_t tile, std::uint32_t context,
                                                          std::uint32_t reg) const {
        return step(fmt::format("read M{}", reg), [&] {
            return testing::ForwardingDevice::read_tile_m_register_in_context(tile, context, reg);
        });
    }

    [[nodiscard]] const std::vector<NotedStep>& steps() const { return steps_; }

  private:
    template <class Forward>
    std::invoke_result_t<Forward&> step(std::string write, Forward&& forward) const {
        if (kill_after_ == 0) {
            throw Killed{};
        }
        const BracketRecord* record = bracket_record();
        steps_.push_back({std::move(write), record ? fields_of(*record) : RecordFields{}});
        auto result = forward();
        if (kill_after_ == static_cast<int>(steps_.size())) {
            throw Killed{};
        }
        return result;
    }

    std::optional<int> kill_after_;
    mutable std::vector<NotedStep> steps_;
};

// The special-register read and the M register read as Device runs them, made through a fake's
// calls.
template <class Registers>
Result<std::uint32_t> read_special(const Registers& registers, std::uint16_t tile,
                                   std::uint32_t context, std::uint32_t instruction,
                                   bool inactive_is_quiescent) {
    return detail::with_tile_scratch<1>(
        registers, tile, context, inactive_is_quiescent, [&]() -> Result<std::uint32_t> {
            if (auto ran = registers.execute_tile_instruction(tile, context, instruction); !ran) {
                return std::unexpected(std::move(ran.error()));
            }
            return registers.read_tile_m_register_in_context(tile, context, 0);
        });
}

template <class Registers>
Result<std::uint32_t> read_m(const Registers& registers, std::uint16_t tile, std::uint32_t context,
                             std::uint32_t reg) {
    return detail::with_tile_context(registers, tile, context, false, [&] {
        return registers.read_tile_m_register_in_context(tile, context, reg);
    });
}

}  // namespace vek_driver::test_support
