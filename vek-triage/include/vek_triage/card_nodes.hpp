#pragma once

// The VEK card nodes of the host, for --all: the character devices named vek followed by a number
// in /dev (or in the directory that VEK_TRIAGE_DEVICE_DIRECTORY names, so that tests can offer
// simulated cards without touching /dev), in the order of their numbers.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vek_error/os_error.hpp"
#include "vek_error/error.hpp"

namespace vek_triage {

inline constexpr std::string_view DEVICE_DIRECTORY = "/dev";
inline constexpr const char* DEVICE_DIRECTORY_VARIABLE = "VEK_TRIAGE_DEVICE_DIRECTORY";

// The directory --all looks in: VEK_TRIAGE_DEVICE_DIRECTORY when set and not empty, else /dev.
[[nodiscard]] std::string device_directory();

// --all found no card to read: the directory could not be read (with its error), or it holds
// no VEK card node.
class CardSearchError final : public vek_error::Error {
  public:
    CardSearchError(std::string directory, std::optional<vek_error::OsError> cause)
        : directory_(std::move(directory)), cause_(cause) {}

    [[nodiscard]] std::string message() const override;
    [[nodiscard]] std::string debug() const override;
    [[nodiscard]] const vek_error::Error* cause() const override {
        return cause_ ? &*cause_ : nullptr;
    }

  private:
    std::string directory_;
    std::optional<vek_error::OsError> cause_;
};

// The card nodes of `directory`: "DIR/vek0", "DIR/vek1", ... A name counts when it is "vek" and
// decimal digits, and the entry (its symbolic link followed) is a character device.
[[nodiscard]] std::expected<std::vector<std::string>, CardSearchError> find_card_nodes(
    std::string_view directory);

}  // namespace vek_triage
