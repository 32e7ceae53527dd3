/*
 * Reads a named example card from the directory that VEK_SIM_EXAMPLES names into a string, and
 * throws when that file cannot be opened.
 */
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "triage_run.hpp"

namespace vek_triage::end_to_end {

std::string example_card(const std::string& name) {
    std::ifstream file(std::string(VEK_SIM_EXAMPLES) + "/" + name);
    if (!file) {
        throw std::runtime_error("no example card " + name);
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace vek_triage::end_to_end
