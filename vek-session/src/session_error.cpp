/*
 * Formats session errors for users and for debugging. SessionError holds one of five alternatives
 * in a variant. message, debug and cause each visit it with a visitor that has one overload per
 * alternative, so a new alternative must be added to all three or std::visit will not compile.
 * interrupt_signal lets a caller find an Interrupted error and its signal without visiting.
 */
#include "vek_session/session_error.hpp"

#include <fmt/format.h>

#include "vek_error/shown_text.hpp"

namespace vek_session {

std::string StillLocked::message() const {
    // Whole seconds are shown as seconds: 3000 ms gives "still locked after waiting 3 s", while
    // 1500 ms stays "1500 ms".
    if (waited_.count() % 1000 == 0) {
        return fmt::format("still locked after waiting {} s", waited_.count() / 1000);
    }
    return fmt::format("still locked after waiting {} ms", waited_.count());
}

std::string StillLocked::debug() const {
    return fmt::format("StillLocked {{ waited_ms: {} }}", waited_.count());
}

namespace {

struct Message {
    // A driver error and an interrupt show their own message unchanged; the other alternatives
    // name the step that failed and leave the reason to cause().
    std::string operator()(const SessionError::Driver& v) const { return v.error.message(); }
    std::string operator()(const SessionError::Busy& v) const {
        return fmt::format("VEK device {} is in use by another run", vek_error::shown_text(v.path));
    }
    std::string operator()(const SessionError::Lock& v) const {
        return fmt::format("lock VEK device {}", vek_error::shown_text(v.path));
    }
    std::string operator()(const SessionError::Recovery& v) const {
        return fmt::format(
            "close the context bracket a killed run left open on physical tile {} context {}",
            v.tile, v.context);
    }
    std::string operator()(const SessionError::Interrupted& v) const { return v.error.message(); }
};

struct Debug {
    std::string operator()(const SessionError::Driver& v) const { return v.error.debug(); }
    std::string operator()(const SessionError::Busy& v) const {
        return fmt::format("Busy {{ path: {}, source: {} }}", vek_error::quoted(v.path),
                           v.waited.debug());
    }
    std::string operator()(const SessionError::Lock& v) const {
        return fmt::format("Lock {{ path: {}, source: {} }}", vek_error::quoted(v.path),
                           v.source.debug());
    }
    std::string operator()(const SessionError::Recovery& v) const {
        return fmt::format("Recovery {{ tile: {}, context: {}, source: {} }}", v.tile, v.context,
                           v.error.debug());
    }
    std::string operator()(const SessionError::Interrupted& v) const { return v.error.debug(); }
};

struct Cause {
    // A driver error's message is already shown in its place, so the chain goes on from that
    // error's own cause rather than from the error itself.
    const vek_error::Error* operator()(const SessionError::Driver& v) const {
        return v.error.cause();
    }
    const vek_error::Error* operator()(const SessionError::Busy& v) const { return &v.waited; }
    const vek_error::Error* operator()(const SessionError::Lock& v) const { return &v.source; }
    const vek_error::Error* operator()(const SessionError::Recovery& v) const { return &v.error; }
    // An interrupt has no cause: its message already names the signal.
    const vek_error::Error* operator()(const SessionError::Interrupted&) const { return nullptr; }
};

}  // namespace

int SessionError::interrupt_signal() const noexcept {
    const auto* interrupted = std::get_if<Interrupted>(&variant_);
    // Every other alternative gives 0.
    return interrupted != nullptr ? interrupted->error.signal() : 0;
}

std::string SessionError::message() const {
    return std::visit(Message{}, variant_);
}

std::string SessionError::debug() const {
    return std::visit(Debug{}, variant_);
}

const vek_error::Error* SessionError::cause() const {
    return std::visit(Cause{}, variant_);
}

}  // namespace vek_session
