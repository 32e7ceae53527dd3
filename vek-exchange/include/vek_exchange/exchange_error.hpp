/*
 * Holds each exchange failure as one variant alternative per kind, built only through the static
 * factories. The alternatives follow the Kind order, so kind() is just the variant's index, and a
 * static_assert stops the build if that order slips. Equality compares kind and data together, and
 * message and debug render the error from the variant.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "vek_error/error.hpp"
#include "vek_error/variant_kinds.hpp"

namespace vek_exchange {

// Largest exchange count that an exchange program can encode.
inline constexpr std::uint32_t MAXIMUM_EXCHANGE_COUNT = 4148;

// Every failure of the exchange library. No variant has an underlying cause. Every kind is part
// of the system's specified error vocabulary and its renderings, kept even where no path of these
// commands builds it.
class ExchangeError final : public vek_error::Error {
  public:
    // The order here must match Variant's alternatives, since each enumerator's value is the index
    // of its struct.
    enum class Kind {
        ValidationBudgetExceeded,
        Tile,
        DuplicateTile,
        Count,
        ReceiverSet,
        Schedule,
        PlanOffsetRange,
        Address,
        HostPacket,
    };

    // One struct per kind, each naming its kind; Variant holds them in the order of Kind.
    struct ValidationBudgetExceeded {
        static constexpr Kind KIND = Kind::ValidationBudgetExceeded;
        friend bool operator==(const ValidationBudgetExceeded&,
                               const ValidationBudgetExceeded&) = default;
    };
    struct Tile {
        static constexpr Kind KIND = Kind::Tile;
        // The logical tile number the failure concerns.
        std::uint16_t logical;
        friend bool operator==(const Tile&, const Tile&) = default;
    };
    struct DuplicateTile {
        static constexpr Kind KIND = Kind::DuplicateTile;
        friend bool operator==(const DuplicateTile&, const DuplicateTile&) = default;
    };
    struct Count {
        static constexpr Kind KIND = Kind::Count;
        std::uint32_t count;
        friend bool operator==(const Count&, const Count&) = default;
    };
    struct ReceiverSet {
        static constexpr Kind KIND = Kind::ReceiverSet;
        friend bool operator==(const ReceiverSet&, const ReceiverSet&) = default;
    };
    struct Schedule {
        static constexpr Kind KIND = Kind::Schedule;
        std::string_view reason;  // static text
        friend bool operator==(const Schedule&, const Schedule&) = default;
    };
    struct PlanOffsetRange {
        static constexpr Kind KIND = Kind::PlanOffsetRange;
        // The cycle offset that was asked for, and the most that was allowed.
        std::uint32_t cycles;
        std::uint32_t maximum;
        friend bool operator==(const PlanOffsetRange&, const PlanOffsetRange&) = default;
    };
    struct Address {
        static constexpr Kind KIND = Kind::Address;
        std::uint32_t address;
        friend bool operator==(const Address&, const Address&) = default;
    };
    struct HostPacket {
        static constexpr Kind KIND = Kind::HostPacket;
        friend bool operator==(const HostPacket&, const HostPacket&) = default;
    };
    using Variant = std::variant<ValidationBudgetExceeded, Tile, DuplicateTile, Count, ReceiverSet,
                                 Schedule, PlanOffsetRange, Address, HostPacket>;
    // Fails the build if an alternative is moved or added out of step with Kind.
    static_assert(vek_error::alternatives_follow_kinds<Kind, Variant>());

    [[nodiscard]] static ExchangeError validation_budget_exceeded() {
        return ExchangeError(ValidationBudgetExceeded{});
    }
    [[nodiscard]] static ExchangeError tile(std::uint16_t logical) {
        return ExchangeError(Tile{logical});
    }
    [[nodiscard]] static ExchangeError duplicate_tile() { return ExchangeError(DuplicateTile{}); }
    [[nodiscard]] static ExchangeError count(std::uint32_t count) {
        return ExchangeError(Count{count});
    }
    [[nodiscard]] static ExchangeError receiver_set() { return ExchangeError(ReceiverSet{}); }
    // The reason is not copied: pass a string literal or other text of static lifetime.
    [[nodiscard]] static ExchangeError schedule(std::string_view reason) {
        return ExchangeError(Schedule{reason});
    }
    [[nodiscard]] static ExchangeError plan_offset_range(std::uint32_t cycles,
                                                         std::uint32_t maximum) {
        return ExchangeError(PlanOffsetRange{cycles, maximum});
    }
    [[nodiscard]] static ExchangeError address(std::uint32_t address) {
        return ExchangeError(Address{address});
    }
    [[nodiscard]] static ExchangeError host_packet() { return ExchangeError(HostPacket{}); }

    [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(variant_.index()); }
    [[nodiscard]] const Variant& variant() const noexcept { return variant_; }

    [[nodiscard]] std::string message() const override;
    [[nodiscard]] std::string debug() const override;
    [[nodiscard]] const vek_error::Error* cause() const override { return nullptr; }

    // Equal only for the same kind with equal fields. A Schedule reason compares by its
    // characters, and data-less kinds are equal to any error of the same kind.
    friend bool operator==(const ExchangeError& a, const ExchangeError& b) {
        return a.variant_ == b.variant_;
    }

  private:
    // Private, so only the static factories create errors.
    explicit ExchangeError(Variant variant) : variant_(std::move(variant)) {}

    Variant variant_;
};

}  // namespace vek_exchange
