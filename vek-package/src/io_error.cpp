/*
 * Renders IoError: text_of maps each kind to a name, used by debug(), and a description, used by
 * message(). An optional detail string takes the description's place in message() and is added
 * quoted in debug().
 */
#include "vek_package/io_error.hpp"

namespace vek_package {

namespace {

struct KindText {
    std::string_view name;
    std::string_view description;
};

// Both texts of a kind, so that each kind is listed once.
KindText text_of(IoErrorKind kind) noexcept {
    switch (kind) {
        case IoErrorKind::NotFound:
            return {"NotFound", "entity not found"};
        case IoErrorKind::PermissionDenied:
            return {"PermissionDenied", "permission denied"};
        case IoErrorKind::InvalidData:
            return {"InvalidData", "invalid data"};
        case IoErrorKind::UnexpectedEof:
            return {"UnexpectedEof", "unexpected end of file"};
        case IoErrorKind::Other:
            return {"Other", "other error"};
    }
    // Fallback for a value outside the listed kinds; every listed kind returns from the switch.
    return {"Unknown", "unknown error"};
}

}  // namespace

std::string_view name(IoErrorKind kind) noexcept {
    return text_of(kind).name;
}

std::string_view describe(IoErrorKind kind) noexcept {
    return text_of(kind).description;
}

std::string IoError::message() const {
    // A non-empty detail replaces the kind's text entirely, so Other with detail x gives x, not
    // other error: x; an empty detail counts as none.
    return detail_.empty() ? std::string(describe(kind_)) : detail_;
}

std::string IoError::debug() const {
    std::string out = "IoError { kind: ";
    out += name(kind_);
    if (!detail_.empty()) {
        out += ", detail: ";
        out += vek_error::quoted(detail_);
    }
    out += " }";
    return out;
}

}  // namespace vek_package
