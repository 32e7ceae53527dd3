#include "vek_triage/run_error.hpp"

#include <fmt/format.h>

#include "vek_error/shown_text.hpp"

namespace vek_triage {

std::string MapFileError::message() const {
    if (what_ == What::Output) {
        return fmt::format("write the output to {}", vek_error::shown_text(path_));
    }
    return fmt::format("write the SVG map to {}", vek_error::shown_text(path_));
}

std::string MapFileError::debug() const {
    return fmt::format("MapFile {{ what: {}, path: {}, source: {} }}",
                       what_ == What::Picture ? "Picture" : "Output", vek_error::quoted(path_),
                       cause_.debug());
}

std::string CardError::message() const {
    return fmt::format("read VEK card {}", vek_error::shown_text(device_));
}

std::string CardError::debug() const {
    return fmt::format("Card {{ device: {}, source: {} }}", vek_error::quoted(device_),
                       cause_->debug());
}

}  // namespace vek_triage
