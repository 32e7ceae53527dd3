#include "vek_session/session.hpp"

#include <unistd.h>

#include "vek_driver/bracket_recovery.hpp"
#include "vek_session/signals.hpp"

namespace vek_session {

std::expected<Session, SessionError> Session::open(std::string_view path, SessionOptions options) {
    auto node = vek_driver::DeviceNode::open(path);
    if (!node) {
        return std::unexpected(SessionError(SessionError::Driver{std::move(node.error())}));
    }
    // Before the window is mapped and any request sent: a run locked out changes nothing. The
    // node's lock, then the record's, which is named after the card whatever node opened it.
    if (auto locked = lock_card(node->fd(), path, options.lock_wait); !locked) {
        return std::unexpected(std::move(locked.error()));
    }
    auto opened = RecordFile::open(node->fd(), options.record_directory,
                                   [&](int fd) { return lock_card(fd, path, options.lock_wait); });
    if (!opened) {
        return std::unexpected(std::move(opened.error()));
    }
    RecordFile record_file = std::move(*opened);
    auto device = vek_driver::Device::attach(*node, path);
    if (!device) {
        return std::unexpected(SessionError(SessionError::Driver{std::move(device.error())}));
    }
    std::vector<Notice> notices;
    if (const auto& problem = record_file.problem()) {
        notices.push_back(record_not_kept_notice(record_file.path(), *problem));
    }
    vek_driver::BracketRecord& record = record_file.record();
    defer_stops_while_held(&record);

    auto recovered = vek_driver::close_open_bracket(*device, record, record_file.owner());
    if (!recovered) {
        defer_stops_while_held(nullptr);
        return std::unexpected(SessionError(SessionError::Recovery{
            record.tile.load(std::memory_order_relaxed),
            record.context.load(std::memory_order_relaxed), std::move(recovered.error())}));
    }
    if (recovered->outcome != vek_driver::BracketRecovery::Outcome::NothingOpen) {
        notices.push_back(recovery_notice(*recovered));
    }
    // Only now: the pid and the card of a killed run were still to be told and checked.
    record.pid.store(static_cast<std::uint32_t>(::getpid()), std::memory_order_relaxed);
    record.set_owner(record_file.owner());
    device->record_brackets_in(&record);
    return Session(std::move(*device), std::move(record_file), std::move(notices));
}

Session::Session(vek_driver::Device device, RecordFile record_file, std::vector<Notice> notices)
    : device_(std::move(device)),
      record_file_(std::move(record_file)),
      notices_(std::move(notices)) {}

Session::~Session() {
    // A moved-from session watches nothing; the record it pointed at moved on.
    if (device_.bracket_record() != nullptr) {
        defer_stops_while_held(nullptr);
    }
}

}  // namespace vek_session
