#include "vek_error/utf8.hpp"

#include <cstddef>

namespace vek_error {

namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// The sequence at the start of some bytes: a well-formed one, or the longest prefix of one that
// could still have become well formed (at least one byte), which lossy text replaces as a whole.
struct Sequence {
    std::size_t length;
    bool well_formed;
};

// `bytes` is not empty.
Sequence first_sequence(std::string_view bytes) noexcept {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) {
        return {1, true};
    }
    std::size_t length = 0;
    // The range of the second byte; later ones are plain continuation bytes.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;   // no overlong forms
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    } else {
        return {1, false};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= bytes.size()) {
            return {i, false};
        }
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const bool in_range = i == 1 ? byte >= low && byte <= high : byte >= 0x80 && byte <= 0xBF;
        if (!in_range) {
            return {i, false};
        }
    }
    return {length, true};
}

}  // namespace

bool is_valid_utf8(std::string_view text) noexcept {
    while (!text.empty()) {
        const Sequence sequence = first_sequence(text);
        if (!sequence.well_formed) {
            return false;
        }
        text.remove_prefix(sequence.length);
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const Sequence sequence = first_sequence(bytes);
        text.append(sequence.well_formed ? bytes.substr(0, sequence.length)
                                         : REPLACEMENT_CHARACTER);
        bytes.remove_prefix(sequence.length);
    }
    return text;
}

}  // namespace vek_error
