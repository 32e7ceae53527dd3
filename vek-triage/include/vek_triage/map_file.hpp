#pragma once

// Where --svg's picture goes. It is prepared before the card is read, so that a path that cannot
// be written ends the run before the walk (which with --progress may take minutes) and not after
// it. A regular file, or a new one, is replaced whole by a rename once the picture is written,
// keeping its owner and mode: a reader never sees half a picture, and a run that fails keeps the
// previous one. Anything else (a terminal, a pipe, /dev/null), a file in a directory this user
// may not write, or one whose owner this user cannot give back, is written in place. The
// temporary file beside it is locked while its run lives; one whose run was killed is removed by
// the next run that writes the same picture.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vek_triage/run_error.hpp"

namespace vek_triage {

// --output's file is handled the same way.
class MapFile {
  public:
    using What = MapFileError::What;

    [[nodiscard]] static std::expected<MapFile, RunError> prepare(std::string path,
                                                                  What what = What::Picture);

    MapFile(MapFile&& other) noexcept;
    MapFile& operator=(MapFile&&) = delete;
    MapFile(const MapFile&) = delete;
    MapFile& operator=(const MapFile&) = delete;
    // A picture never committed leaves nothing behind: its temporary file is removed.
    ~MapFile();

    // Writes the picture and puts it in place. With a deadline (the output of a run that was
    // asked to stop), no write blocks: one that the file, a pipe perhaps, does not take by then
    // fails.
    [[nodiscard]] std::expected<void, RunError> commit(
        std::string_view svg,
        std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

  private:
    MapFile(std::string path, What what, std::string target, std::string temporary, int fd)
        : path_(std::move(path)),
          what_(what),
          target_(std::move(target)),
          temporary_(std::move(temporary)),
          fd_(fd) {}

    std::string path_;  // as the user gave it, for the error report
    What what_;
    std::string target_;     // where the picture ends up, symbolic links followed
    std::string temporary_;  // beside the target; empty when written in place
    int fd_ = -1;
    int lock_fd_ = -1;          // holds the temporary file's lock until it is renamed or removed
    bool empty_first_ = false;  // a regular file written in place
};

}  // namespace vek_triage
