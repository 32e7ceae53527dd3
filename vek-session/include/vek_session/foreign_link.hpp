#pragma once

// A symbolic link that no run follows to a file it writes or creates: one in a directory that
// everyone may write and only an entry's owner may clean (sticky and world-writable, as /tmp),
// owned by neither the user running the command nor the directory's owner. Another user may
// have planted it to have the run write where they may not; kernels that refuse such links
// themselves (fs.protected_symlinks) are not everywhere.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "vek_error/error.hpp"

namespace vek_session {

class ForeignLink final : public vek_error::Error {
  public:
    ForeignLink(std::string link, uid_t owner) : link_(std::move(link)), owner_(owner) {}

    [[nodiscard]] const std::string& link() const noexcept { return link_; }
    [[nodiscard]] uid_t owner() const noexcept { return owner_; }

    [[nodiscard]] std::string message() const override;
    [[nodiscard]] std::string debug() const override;
    [[nodiscard]] const vek_error::Error* cause() const override { return nullptr; }

    friend bool operator==(const ForeignLink& a, const ForeignLink& b) {
        return a.link_ == b.link_ && a.owner_ == b.owner_;
    }

  private:
    std::string link_;
    uid_t owner_;
};

// The first link of that kind met on the way to the file `path` names, following its links as
// opening it would; nothing when there is none (or when the way ends early: the open then says
// why).
[[nodiscard]] std::optional<ForeignLink> find_foreign_link(std::string_view path);

}  // namespace vek_session
