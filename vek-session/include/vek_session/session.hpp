#pragma once

// One run's hold on a card: the open device, the run's exclusive lock on it, and the bracket
// record its brackets write, with a bracket that a killed run left open closed first. What the
// tool and vek-triage share of a run's safety; the commands' main functions install the signal
// handlers and open the standard descriptors before opening a session.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "vek_driver/device.hpp"
#include "vek_session/card_lock.hpp"
#include "vek_session/notice.hpp"
#include "vek_session/record_file.hpp"
#include "vek_session/session_error.hpp"

namespace vek_session {

struct SessionOptions {
    std::string record_directory = default_record_directory();
    LockWait lock_wait = {};
};

class Session {
  public:
    // Opens the device, locks it (before any register access), maps its record, closes a
    // bracket a killed run left open, and has the device's brackets write the record.
    [[nodiscard]] static std::expected<Session, SessionError> open(std::string_view path,
                                                                   SessionOptions options = {});

    Session(Session&&) noexcept = default;
    Session& operator=(Session&&) = delete;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    // Stops the signal handlers looking at the record, removes the record file when the record
    // is closed, then closes the device (which lets go of the lock).
    ~Session();

    [[nodiscard]] const vek_driver::Device& device() const noexcept { return device_; }
    [[nodiscard]] const RecordFile& record_file() const noexcept { return record_file_; }
    // What the user is to be told, in order.
    [[nodiscard]] const std::vector<Notice>& notices() const noexcept { return notices_; }

  private:
    Session(vek_driver::Device device, RecordFile record_file, std::vector<Notice> notices);

    // Destroyed in reverse: the record file before the device and its lock.
    vek_driver::Device device_;
    RecordFile record_file_;
    std::vector<Notice> notices_;
};

}  // namespace vek_session
