/*
 * Renders Utf8Error from valid_up_to and an optional length: a present length means an invalid
 * sequence of that many bytes, and an absent one means the input ended partway through a sequence.
 */
#include "vek_package/utf8_error.hpp"

#include <fmt/format.h>

namespace vek_package {

std::string Utf8Error::message() const {
    if (error_len_.has_value()) {
        return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error_len_,
                           valid_up_to_);
    }
    return fmt::format("incomplete utf-8 byte sequence from index {}", valid_up_to_);
}

std::string Utf8Error::debug() const {
    // The optional length appears as Some(n) or None; for example, 5 and 2 give error_len:
    // Some(2).
    return fmt::format("Utf8Error {{ valid_up_to: {}, error_len: {} }}", valid_up_to_,
                       error_len_.has_value() ? fmt::format("Some({})", *error_len_) : "None");
}

}  // namespace vek_package
