#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

#include "vek_driver/driver_error.hpp"
#include "vek_error/error.hpp"
#include "vek_error/os_error.hpp"
#include "vek_error/variant_kinds.hpp"
#include "vek_session/signals.hpp"

namespace vek_session {

// The cause of a refused lock: how long the run waited.
class StillLocked final : public vek_error::Error {
  public:
    explicit StillLocked(std::chrono::milliseconds waited) noexcept : waited_(waited) {}

    [[nodiscard]] std::chrono::milliseconds waited() const noexcept { return waited_; }
    [[nodiscard]] std::string message() const override;
    [[nodiscard]] std::string debug() const override;
    [[nodiscard]] const vek_error::Error* cause() const override { return nullptr; }

    friend bool operator==(const StillLocked&, const StillLocked&) = default;

  private:
    std::chrono::milliseconds waited_;
};

// Every way a session can fail to open.
class SessionError final : public vek_error::Error {
  public:
    enum class Kind { Driver, Busy, Lock, Recovery, Interrupted };

    // The device could not be opened: shown exactly as the driver's error.
    struct Driver {
        static constexpr Kind KIND = Kind::Driver;
        vek_driver::DriverError error;
    };
    // Another run holds the card's lock.
    struct Busy {
        static constexpr Kind KIND = Kind::Busy;
        std::string path;  // as the user spelled it, shown escaped
        StillLocked waited;
    };
    // Taking the lock failed otherwise.
    struct Lock {
        static constexpr Kind KIND = Kind::Lock;
        std::string path;
        vek_error::OsError source;
    };
    // A register access failed while closing a bracket a killed run left open.
    struct Recovery {
        static constexpr Kind KIND = Kind::Recovery;
        std::uint32_t tile;
        std::uint32_t context;
        vek_driver::DriverError error;
    };
    // A terminating signal arrived while the run waited for the lock.
    struct Interrupted {
        static constexpr Kind KIND = Kind::Interrupted;
        vek_session::Interrupted error;
    };
    using Variant = std::variant<Driver, Busy, Lock, Recovery, Interrupted>;
    static_assert(vek_error::alternatives_follow_kinds<Kind, Variant>());

    explicit SessionError(Variant variant) : variant_(std::move(variant)) {}

    [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(variant_.index()); }
    [[nodiscard]] const Variant& variant() const noexcept { return variant_; }
    // The signal that ended the wait for the lock, or 0.
    [[nodiscard]] int interrupt_signal() const noexcept;

    [[nodiscard]] std::string message() const override;
    [[nodiscard]] std::string debug() const override;
    [[nodiscard]] const vek_error::Error* cause() const override;

  private:
    Variant variant_;
};

}  // namespace vek_session
