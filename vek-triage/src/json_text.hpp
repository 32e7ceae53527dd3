#pragma once

// JSON through one library (nlohmann-json) for every object vek-triage writes, so that what it
// writes, it reads back. Objects keep their keys in the order they were written.

#include <nlohmann/json.hpp>

#include <string>

#include "vek_triage/arguments.hpp"
#include "vek_triage/card_reading.hpp"
#include "vek_triage/conditions.hpp"
#include "vek_triage/provenance.hpp"

namespace vek_triage {

using Json = nlohmann::ordered_json;

// One JSON Lines record: compact, and text that is not UTF-8 (a device path can be any bytes)
// carried with U+FFFD in place of each bad byte rather than failing.
[[nodiscard]] std::string json_line(const Json& value);

// The run's object, the first of its JSON Lines.
[[nodiscard]] Json run_object(const RunRecord& run);

// The conditions' names, in the order JSON lists them: ["supervisor_stopped", "receive_error"].
[[nodiscard]] Json flags_of(Conditions conditions);

// Where a tile lies: "logical", "physical", "row" and "column", in that order.
void add_place(Json& object, const TileReading& tile);

// The options a run was given, as the run object records them.
[[nodiscard]] std::string options_json(const Arguments& arguments);

}  // namespace vek_triage
