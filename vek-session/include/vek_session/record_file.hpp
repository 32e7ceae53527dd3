#pragma once

// The file that keeps a card's bracket record from one run to the next: named after the
// device's identity, in a directory every run finds, trusted only when it is this user's own
// plain file of the record's exact size, and mapped shared. When it cannot be kept there, the
// record lives in process memory for the run, and the run is told why.

#include <sys/stat.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "vek_driver/bracket_record.hpp"
#include "vek_session/session_error.hpp"

namespace vek_session {

// Why a record could not be kept in its file.
struct RecordProblem {
    enum class Reason {
        DeviceUnknown,  // fstat of the device failed
        CannotOpen,
        SymbolicLink,
        NotARegularFile,
        OtherOwner,
        WritableByOthers,
        WrongSize,
        CannotAllocate,  // its blocks could not be allocated (a full file system)
        CannotMap,
        UnknownContents,
    };
    Reason reason;
    int error = 0;  // the errno, for the reasons that come from a failed call

    // For example "owned by another user", "cannot create it: Permission denied (os error 13)".
    [[nodiscard]] std::string describe() const;
    friend bool operator==(const RecordProblem&, const RecordProblem&) = default;
};

// Takes the lock of a record file's descriptor; the failure ends the session's opening.
using RecordLock = std::function<std::expected<void, SessionError>(int fd)>;

class RecordFile {
  public:
    // Finds, checks and maps the record file of the card behind `device_fd` in `directory`.
    // The card's lock must be held. The record is named after the card, whatever node opened
    // it; `lock` (when given) takes the file's lock before anything is read of it, so that two
    // nodes of one card serve one run at a time, and the file keeps it until it is released.
    // Fails only when `lock` does: a record that cannot be kept in its file lives in memory,
    // see problem().
    [[nodiscard]] static std::expected<RecordFile, SessionError> open(int device_fd,
                                                                      const std::string& directory,
                                                                      const RecordLock& lock = {});

    RecordFile(RecordFile&& other) noexcept;
    RecordFile& operator=(RecordFile&& other) noexcept;
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;
    // Removes the file when the record it holds is closed (the locks still held), unmaps it and
    // lets go of its lock.
    ~RecordFile();

    [[nodiscard]] vek_driver::BracketRecord& record() const noexcept { return *record_; }
    // The file's path (empty when the device could not be inspected).
    [[nodiscard]] const std::string& path() const noexcept { return path_; }
    // Set when the record lives in process memory instead of the file.
    [[nodiscard]] const std::optional<RecordProblem>& problem() const noexcept { return problem_; }
    // The card the record is for: this boot and the device node as it is now.
    [[nodiscard]] const vek_driver::RecordOwner& owner() const noexcept { return owner_; }

  private:
    RecordFile(std::string path, vek_driver::BracketRecord* mapped) noexcept;
    RecordFile(std::string path, RecordProblem problem);
    void release() noexcept;

    std::string path_;
    vek_driver::BracketRecord* record_;
    bool mapped_;
    std::optional<RecordProblem> problem_;
    vek_driver::RecordOwner owner_;
    int fd_ = -1;  // held for the file's lock
};

// This boot's identity and that of the device node `device` describes.
[[nodiscard]] vek_driver::RecordOwner record_owner(const struct stat& device);

// "vek-chr-MAJOR-MINOR.bracket" for a character device, "vek-ino-DEV-INO.bracket" otherwise.
[[nodiscard]] std::string record_file_name(const struct stat& device);

// /run/lock (cleared at boot, when the card is reset too) when it is a directory, else /tmp.
[[nodiscard]] std::string default_record_directory();

}  // namespace vek_session
