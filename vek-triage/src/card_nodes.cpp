/*
 * Finds the card device nodes in a directory. device_directory takes the directory from an
 * environment variable, or from a built-in default when the variable is unset or empty.
 * find_card_nodes lists that directory and keeps the entries named "vek" plus digits that stat
 * reports as character devices. It returns them sorted by card number, so vek2 comes before vek10.
 * A directory that cannot be opened, or one with no match, becomes a CardSearchError, whose
 * message and debug text depend on whether it carries an OS cause.
 */
#include "vek_triage/card_nodes.hpp"

#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include "vek_error/shown_text.hpp"

namespace vek_triage {

namespace {

// The card number of a node name "vekN", or nothing for any other name.
std::optional<unsigned long> card_number(std::string_view name) {
    // The 12-character cap leaves at most nine digits after "vek", so the number cannot overflow
    // unsigned long. A bare "vek" has no digits and is rejected.
    if (!name.starts_with("vek") || name.size() == 3 || name.size() > 12) {
        return std::nullopt;
    }
    unsigned long number = 0;
    for (const char digit : name.substr(3)) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        // Leading zeros are accepted: "vek007" gives 7.
        number = number * 10 + static_cast<unsigned long>(digit - '0');
    }
    return number;
}

}  // namespace

std::string device_directory() {
    const char* directory = std::getenv(DEVICE_DIRECTORY_VARIABLE);
    return directory != nullptr && *directory != '\0' ? directory : std::string(DEVICE_DIRECTORY);
}

std::string CardSearchError::message() const {
    // Only the failed opendir supplies a cause, so the message names the step that failed. The
    // "none found" wording is kept for the causeless case.
    if (cause_) {
        return fmt::format("find the VEK cards in {}", vek_error::shown_text(directory_));
    }
    return fmt::format("no VEK card found in {} (no character device named vekN)",
                       vek_error::shown_text(directory_));
}

std::string CardSearchError::debug() const {
    // The doubled braces are fmt escapes that print literal braces.
    return fmt::format("CardSearch {{ directory: {}, source: {} }}", vek_error::quoted(directory_),
                       cause_ ? cause_->debug() : "None");
}

std::expected<std::vector<std::string>, CardSearchError> find_card_nodes(
    std::string_view directory) {
    const std::string path(directory);
    DIR* listing = ::opendir(path.c_str());
    if (listing == nullptr) {
        return std::unexpected(CardSearchError(path, vek_error::OsError::last()));
    }
    // This avoids a doubled slash when the directory already ends in '/'.
    const std::string prefix = path.ends_with('/') ? path : path + "/";
    std::vector<std::pair<unsigned long, std::string>> found;
    while (const dirent* entry = ::readdir(listing)) {
        const auto number = card_number(entry->d_name);
        if (!number) {
            continue;
        }
        std::string node = prefix + entry->d_name;
        struct stat status {};
        // stat follows symbolic links, so a link to a character device counts. Entries that stat
        // cannot read are skipped without error.
        if (::stat(node.c_str(), &status) == 0 && S_ISCHR(status.st_mode)) {
            found.emplace_back(*number, std::move(node));
        }
    }
    ::closedir(listing);
    // An empty result is an error with no cause, which selects the "no VEK card found" message.
    if (found.empty()) {
        return std::unexpected(CardSearchError(path, std::nullopt));
    }
    // Pairs sort by number first, then by path, so "vek1" and "vek01" (both 1) keep a fixed order.
    std::sort(found.begin(), found.end());
    std::vector<std::string> nodes;
    for (auto& [number, node] : found) {
        nodes.push_back(std::move(node));
    }
    return nodes;
}

}  // namespace vek_triage
