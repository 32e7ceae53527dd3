#pragma once

// The reading of a run's cards, or of one pass of a watch over them.

#include <expected>
#include <string>
#include <vector>

#include "vek_command/card_session.hpp"
#include "vek_triage/arguments.hpp"
#include "vek_triage/card_result.hpp"
#include "vek_triage/run_error.hpp"

namespace vek_triage {

// Reads every card of `devices`, one after another, each in a session of its own (the device,
// its lock, its bracket record and the repair of a killed run's bracket, whose notices go to
// `tell`); with --progress the sessions stay open together until every sample is taken. A
// failure of one card goes into its result; what is not about one card (the tile numbering)
// ends the reading. A signal that asks the run to stop ends it too: the card in hand keeps what
// its walk read, marked with the signal, and the cards not reached get the interruption as
// their failure. Every card is released before the results are given back.
[[nodiscard]] std::expected<CardResults, RunError> read_cards(
    const std::vector<std::string>& devices, const Arguments& arguments,
    vek_command::TellUser tell);

}  // namespace vek_triage
