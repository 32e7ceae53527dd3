#pragma once

// Runs the built vek-triage under the vek-sim runner on a card made from scenario text, and keeps
// the card's state file so that a test can see what the run did to the card.

#include <regex>
#include <string>
#include <vector>

#include "vek_sim/command_run.hpp"

namespace vek_triage::end_to_end {

using vek_sim::testing::CommandRun;
using vek_sim::testing::example_card;
using vek_sim::testing::expect_card_unchanged;
using vek_sim::testing::IDLE_CARD;
using vek_sim::testing::lines;
using vek_sim::testing::RunOptions;
using vek_sim::testing::TemporaryDirectory;

// Exit statuses.
inline constexpr int NOTHING_FLAGGED = 0;
inline constexpr int FAILED = 1;
inline constexpr int USAGE_ERROR = 2;
inline constexpr int FLAGGED = 3;
inline constexpr int CARD_BUSY = 75;

// The JSON Lines objects of one type ("tile", "class", "summary"), in their order.
inline std::vector<std::string> objects_of_type(const std::string& out, const std::string& type) {
    std::vector<std::string> found;
    for (const std::string& line : lines(out)) {
        if (line.starts_with("{\"type\":\"" + type + "\"")) {
            found.push_back(line);
        }
    }
    return found;
}

// An SVG map's provenance (when, where, by what and how it was drawn), its lines put back together.
inline std::string provenance_of(const std::string& svg) {
    const std::size_t at = svg.find(" id=\"provenance\"");
    if (at == std::string::npos) {
        return {};
    }
    std::string text;
    bool in_tag = false;
    for (std::size_t i = svg.find('>', at) + 1; i < svg.find("</text>", at); ++i) {
        if (svg[i] == '<' || svg[i] == '>') {
            in_tag = svg[i] == '<';
        } else if (!in_tag) {
            text += svg[i];
        }
    }
    return text;
}

// An SVG map without its provenance, nor the height its lines take: what two drawings of one
// reading share whenever and however they were made.
inline std::string without_provenance(const std::string& svg) {
    const std::size_t at = svg.find(" id=\"provenance\"");
    if (at == std::string::npos) {
        return svg;
    }
    const std::size_t text = svg.find('>', at) + 1;
    const std::string picture = svg.substr(0, text) + svg.substr(svg.find("</text>", text));
    return std::regex_replace(picture, std::regex(R"((height="|viewBox="0 0 \d+ )\d+)"),
                              "$1HEIGHT");
}

inline CommandRun run_triage(const std::string& scenario, const std::vector<std::string>& arguments,
                             const RunOptions& options = {}) {
    return vek_sim::testing::run_under_card(VEK_SIM_RUNNER, VEK_TRIAGE, scenario, arguments,
                                            options);
}

}  // namespace vek_triage::end_to_end
