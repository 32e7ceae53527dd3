#pragma once

#include <expected>
#include <string>
#include <vector>

namespace vek_sim {

struct CardEnvironment {
    std::string preload_library;
    std::string state_file;  // one, or several separated by ':'
    std::string node;        // the node of each, in the same order
};

// Runs `command` with the stand-in preloaded and pointed at the card, passes SIGINT, SIGTERM and
// SIGHUP sent to this process on to it (one this process was started with ignored stays ignored,
// for the command too), and gives its exit status as a shell would (128 + the signal that ended
// it; 127 or 126 when it could not be started).
std::expected<int, std::string> run_with_card(const std::vector<std::string>& command,
                                              const CardEnvironment& environment);

}  // namespace vek_sim
