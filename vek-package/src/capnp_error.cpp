/*
 * Renders CapnpError: message() puts the kind's lowercase description before the stored
 * description, and debug() names the kind and quotes the description. text_of keeps a kind's name
 * and description together in one switch, which both describe() and debug() read.
 */
#include "vek_package/capnp_error.hpp"

namespace vek_package {

namespace {

struct KindText {
    std::string_view name;
    std::string_view description;
};

// Both texts of a kind, so that each kind is listed once.
KindText text_of(CapnpErrorKind kind) noexcept {
    switch (kind) {
        case CapnpErrorKind::Failed:
            return {"Failed", "failed"};
        case CapnpErrorKind::Overloaded:
            return {"Overloaded", "overloaded"};
        case CapnpErrorKind::Disconnected:
            return {"Disconnected", "disconnected"};
        case CapnpErrorKind::Unimplemented:
            return {"Unimplemented", "unimplemented"};
    }
    // Reached only for a value outside the listed kinds, such as one cast from an integer;
    // message() then begins with unknown.
    return {"Unknown", "unknown"};
}

}  // namespace

std::string_view describe(CapnpErrorKind kind) noexcept {
    return text_of(kind).description;
}

std::string CapnpError::message() const {
    std::string out(describe(kind_));
    out += ": ";
    out += description_;
    return out;
}

std::string CapnpError::debug() const {
    std::string out = "CapnpError { kind: ";
    out += text_of(kind_).name;
    out += ", description: ";
    // Quoting escapes embedded characters, so a description of say "no" shows as "say \"no\"" in
    // the debug form.
    out += vek_error::quoted(description_);
    out += " }";
    return out;
}

}  // namespace vek_package
