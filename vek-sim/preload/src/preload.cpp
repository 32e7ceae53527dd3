// The stand-in as an LD_PRELOAD library: at load it maps each card that VEK_SIM_STATE names
// (one state file, or several separated by ':') and serves it at the node that VEK_SIM_NODE
// names in the same place of its own ':'-separated list, or at the node stored in the card when
// that entry is missing or empty. Without VEK_SIM_STATE it stays out of the way, so child
// processes that lost the variable run normally.

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "vek_sim/card.hpp"
#include "vek_sim/preload_environment.hpp"
#include "vek_sim/stand_in.hpp"

namespace {

// The cards stay mapped until the process ends: nothing may unmap one under a window that a
// destructor running at exit might still touch. Held here so that they stay reachable.
vek_sim::Card* served[vek_sim::MAX_SERVED_CARDS] = {};

[[noreturn]] void give_up(const std::string& why) {
    const std::string text = "vek-sim: cannot serve the simulated card: " + why + "\n";
    [[maybe_unused]] const auto written = write(STDERR_FILENO, text.data(), text.size());
    _exit(127);
}

std::vector<std::string> entries(const char* list) {
    std::vector<std::string> found;
    if (list == nullptr) {
        return found;
    }
    std::string_view rest(list);
    while (true) {
        const auto colon = rest.find(':');
        found.emplace_back(rest.substr(0, colon));
        if (colon == std::string_view::npos) {
            return found;
        }
        rest.remove_prefix(colon + 1);
    }
}

__attribute__((constructor)) void serve_cards_from_environment() {
    const char* states = std::getenv(vek_sim::STATE_FILE_VARIABLE);
    if (states == nullptr || *states == '\0') {
        return;
    }
    const auto nodes = entries(std::getenv(vek_sim::NODE_VARIABLE));
    const auto files = entries(states);
    if (files.size() > std::size(served)) {
        give_up("more cards than one process can serve");
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto card = vek_sim::Card::open(files[i]);
        if (!card) {
            give_up(card.error());
        }
        served[i] = new vek_sim::Card(std::move(*card));
        const std::string path = i < nodes.size() && !nodes[i].empty()
                                     ? nodes[i]
                                     : std::string(served[i]->header().stand_in.node);
        if (auto added = vek_sim::add_card(*served[i], path); !added) {
            give_up(added.error());
        }
    }
}

}  // namespace
