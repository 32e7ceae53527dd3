/*
 * Formats the five kinds of DriverError (Io, Invalid, Timeout, Package, Elf) held in its variant.
 * message(), debug() and cause() each call std::visit with a visitor that has one overload per
 * kind, so a new kind without an overload fails to compile. message() gives prose, debug() gives a
 * structured form with quoted strings, and cause() points into the variant at a wrapped
 * vek_error::Error, or is null. io_error pairs an operation name with the OS error current at the
 * call.
 */
#include "vek_driver/driver_error.hpp"

#include <fmt/format.h>

namespace vek_driver {

std::string ElfError::debug() const {
    return fmt::format("ElfError({})", vek_error::quoted(text_));
}

namespace {

// The text message() returns, for example "open VEK device: " followed by the OS error's message.
struct Message {
    std::string operator()(const DriverError::Io& v) const {
        return fmt::format("{}: {}", v.operation, v.source.message());
    }
    std::string operator()(const DriverError::Invalid& v) const {
        return fmt::format("invalid device data: {}", v.text);
    }
    std::string operator()(const DriverError::Timeout& v) const {
        return fmt::format("device timeout: {}", v.text);
    }
    std::string operator()(const DriverError::Package& v) const {
        return fmt::format("package error: {}", v.error.message());
    }
    std::string operator()(const DriverError::Elf& v) const {
        return fmt::format("ELF error: {}", v.error.message());
    }
};

// Doubled braces are fmt escapes for literal braces, giving for example Io { operation: "open VEK
// device", source: ... }.
struct Debug {
    std::string operator()(const DriverError::Io& v) const {
        return fmt::format("Io {{ operation: {}, source: {} }}", vek_error::quoted(v.operation),
                           v.source.debug());
    }
    std::string operator()(const DriverError::Invalid& v) const {
        return fmt::format("Invalid({})", vek_error::quoted(v.text));
    }
    std::string operator()(const DriverError::Timeout& v) const {
        return fmt::format("Timeout({})", vek_error::quoted(v.text));
    }
    std::string operator()(const DriverError::Package& v) const {
        return fmt::format("Package({})", v.error.debug());
    }
    std::string operator()(const DriverError::Elf& v) const {
        return fmt::format("Elf({})", v.error.debug());
    }
};

// Invalid and Timeout carry only text and so have no cause; the other pointers point into the
// variant and are valid only as long as the DriverError lives.
struct Cause {
    const vek_error::Error* operator()(const DriverError::Io& v) const { return &v.source; }
    const vek_error::Error* operator()(const DriverError::Invalid&) const { return nullptr; }
    const vek_error::Error* operator()(const DriverError::Timeout&) const { return nullptr; }
    const vek_error::Error* operator()(const DriverError::Package& v) const { return &v.error; }
    const vek_error::Error* operator()(const DriverError::Elf& v) const { return &v.error; }
};

}  // namespace

std::string DriverError::message() const {
    return std::visit(Message{}, variant_);
}

std::string DriverError::debug() const {
    return std::visit(Debug{}, variant_);
}

const vek_error::Error* DriverError::cause() const {
    return std::visit(Cause{}, variant_);
}

// Must be called right after the failing call, before another system call can replace the OS
// error.
DriverError io_error(std::string_view operation) {
    return DriverError::io(operation, vek_error::OsError::last());
}

}  // namespace vek_driver
