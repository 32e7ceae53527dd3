#pragma once

#include <expected>
#include <string_view>
#include <utility>

#include "vek_session/session.hpp"

namespace vek_command {

// Receives each line the run has to tell besides its report (a bracket a killed run left open,
// a record that could not be kept), without its newline.
using TellUser = void (*)(std::string_view line);

// A command's hold on the card at `path`: a session opened with the defaults every run shares,
// its notices told as soon as it is open. A session that did not open is the run's `Failure`.
template <class Failure>
[[nodiscard]] std::expected<vek_session::Session, Failure> open_card_session(std::string_view path,
                                                                             TellUser tell) {
    auto session = vek_session::Session::open(path);
    if (!session) {
        return std::unexpected(Failure::of_session(std::move(session.error())));
    }
    for (const auto& notice : session->notices()) {
        tell(notice.text);
    }
    return std::move(*session);
}

}  // namespace vek_command
