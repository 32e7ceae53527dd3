/*
 * Renders a failed write of the SVG map file as a user message, and as a debug form that nests its
 * cause's debug text.
 */
#include "vek_triage/run_error.hpp"

#include <fmt/format.h>

#include "vek_error/shown_text.hpp"

namespace vek_triage {

std::string MapFileError::message() const {
    return fmt::format("write the SVG map to {}", vek_error::shown_text(path_));
}

std::string MapFileError::debug() const {
    return fmt::format("MapFile {{ path: {}, source: {} }}", vek_error::quoted(path_),
                       cause_.debug());
}

}  // namespace vek_triage
