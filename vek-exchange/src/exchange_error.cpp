/*
 * Renders each ExchangeError alternative in two ways: message() gives a sentence for the user, and
 * debug() gives a form that names the alternative and its fields. Message and Debug are visitor
 * structs with one call overload per alternative. The two methods pass the stored variant to
 * std::visit with one of them. std::visit needs a matching overload for every alternative, so a
 * variant alternative that either visitor lacks stops the build.
 */
#include "vek_exchange/exchange_error.hpp"

#include <fmt/format.h>

namespace vek_exchange {

namespace {

struct Message {
    std::string operator()(const ExchangeError::ValidationBudgetExceeded&) const {
        return "exchange incremental-encoding work budget exhausted";
    }
    std::string operator()(const ExchangeError::Tile& v) const {
        return fmt::format("logical tile {} is out of range", v.logical);
    }
    std::string operator()(const ExchangeError::DuplicateTile&) const {
        return "exchange endpoints must be distinct";
    }
    std::string operator()(const ExchangeError::Count& v) const {
        // The upper bound comes from the constant MAXIMUM_EXCHANGE_COUNT when the text is
        // formatted; only the count is read from the error.
        return fmt::format("exchange count {} is outside 1..={}", v.count, MAXIMUM_EXCHANGE_COUNT);
    }
    std::string operator()(const ExchangeError::ReceiverSet&) const {
        return "invalid multicast receiver set";
    }
    std::string operator()(const ExchangeError::Schedule& v) const {
        return fmt::format("exchange schedule is not encodable: {}", v.reason);
    }
    // Both the offset and the limit are read from the error itself, so the text reports whatever
    // maximum the error was built with.
    std::string operator()(const ExchangeError::PlanOffsetRange& v) const {
        return fmt::format(
            "exchange event offset {} cycles from the phase-entry sync exceeds the encodable "
            "maximum of {} cycles",
            v.cycles, v.maximum);
    }
    std::string operator()(const ExchangeError::Address& v) const {
        // Formatted in lowercase hex with a 0x prefix, so 255 gives 0xff, while the Debug form
        // prints the same value in decimal as Address(255).
        return fmt::format("tile address 0x{:x} is not encodable", v.address);
    }
    std::string operator()(const ExchangeError::HostPacket&) const {
        return "host exchange address or length is not encodable";
    }
};

struct Debug {
    std::string operator()(const ExchangeError::ValidationBudgetExceeded&) const {
        return "ValidationBudgetExceeded";
    }
    std::string operator()(const ExchangeError::Tile& v) const {
        return fmt::format("Tile({})", v.logical);
    }
    std::string operator()(const ExchangeError::DuplicateTile&) const { return "DuplicateTile"; }
    std::string operator()(const ExchangeError::Count& v) const {
        return fmt::format("Count({})", v.count);
    }
    std::string operator()(const ExchangeError::ReceiverSet&) const { return "ReceiverSet"; }
    std::string operator()(const ExchangeError::Schedule& v) const {
        // The reason goes through vek_error::quoted, so the debug form shows it as a quoted
        // string, while Message inserts it as it is.
        return fmt::format("Schedule({})", vek_error::quoted(v.reason));
    }
    std::string operator()(const ExchangeError::PlanOffsetRange& v) const {
        // Doubled braces are literal braces in a fmt format string, so cycles 70000 and maximum
        // 65535 give PlanOffsetRange { cycles: 70000, maximum: 65535 }.
        return fmt::format("PlanOffsetRange {{ cycles: {}, maximum: {} }}", v.cycles, v.maximum);
    }
    std::string operator()(const ExchangeError::Address& v) const {
        return fmt::format("Address({})", v.address);
    }
    std::string operator()(const ExchangeError::HostPacket&) const { return "HostPacket"; }
};

}  // namespace

std::string ExchangeError::message() const {
    return std::visit(Message{}, variant_);
}

std::string ExchangeError::debug() const {
    return std::visit(Debug{}, variant_);
}

}  // namespace vek_exchange
