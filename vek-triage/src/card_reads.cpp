#include "card_reads.hpp"

#include <algorithm>
#include <chrono>

#include "vek_exchange/topology.hpp"
#include "vek_session/signals.hpp"
#include "vek_triage/provenance.hpp"
#include "vek_triage/walk.hpp"

namespace vek_triage {

namespace {

using Monotonic = std::chrono::steady_clock;
using WallClock = std::chrono::system_clock;

// A card whose session is open: held until its samples are taken.
struct HeldCard {
    std::size_t index;  // in the run's results
    vek_session::Session session;
    Monotonic::time_point opened;
    SampleTimes previous_samples;
};

void release(CardResult& result, Monotonic::time_point opened) {
    result.read_at = WallClock::now();
    result.walk_time = Monotonic::now() - opened;
}

// Whether the card's reading lacks a tile, or a sample of one.
bool read_in_part(const CardReading& card) {
    return std::any_of(card.tiles.begin(), card.tiles.end(),
                       [&](const TileReading& tile) { return !card.read_in_full(tile); });
}

// The cards from `next` on, which a stop request left unread.
void leave_unread(CardResults& results, const std::vector<std::string>& devices, std::size_t next,
                  int signal) {
    for (std::size_t i = next; i < devices.size(); ++i) {
        results.push_back(
            CardResult{devices[i], std::unexpected(RunError(vek_session::Interrupted(signal)))});
    }
}

}  // namespace

std::expected<CardResults, RunError> read_cards(const std::vector<std::string>& devices,
                                                const Arguments& arguments,
                                                vek_command::TellUser tell) {
    const auto topology = vek_exchange::Topology::q720();
    CardResults results;
    results.reserve(devices.size());
    std::vector<HeldCard> held;
    held.reserve(devices.size());
    int stopped_by = 0;
    for (std::size_t next = 0; next < devices.size() && stopped_by == 0; ++next) {
        const std::string& device = devices[next];
        const auto opened = Monotonic::now();
        auto session = vek_command::open_card_session<RunError>(device, tell);
        if (!session) {
            if (const int signal = session.error().interrupt_signal(); signal != 0) {
                leave_unread(results, devices, next, signal);
                stopped_by = signal;
                break;
            }
            results.push_back(CardResult{device, std::unexpected(std::move(session.error()))});
            release(results.back(), opened);
            continue;
        }
        auto reading = read_tiles(session->device(), topology,
                                  WalkPlan{device, arguments.workers, arguments.progress});
        if (!reading) {
            return std::unexpected(std::move(reading.error()));
        }
        reading->identity = card_identity(session->device().fd());
        reading->record_kept = !session->record_file().problem().has_value();
        stopped_by = reading->interrupted_by;
        results.push_back(CardResult{device, std::move(*reading)});
        if (arguments.progress && stopped_by == 0) {
            held.push_back(HeldCard{results.size() - 1, std::move(*session), opened, {}});
        } else {
            // The session ends here, before the next card is opened.
            { const vek_session::Session ending = std::move(*session); }
            release(results.back(), opened);
        }
        if (stopped_by != 0) {
            leave_unread(results, devices, next + 1, stopped_by);
        }
    }

    // The samples, pass by pass over every held card: one card's waits cover the others' reads.
    if (arguments.progress && stopped_by == 0) {
        vek_driver::SteadyClock clock;
        for (std::uint32_t pass = 0; pass < arguments.progress->samples && stopped_by == 0;
             ++pass) {
            for (HeldCard& card : held) {
                // A stop request waits for this card's bracket in hand.
                vek_session::defer_stops_while_held(card.session.device().bracket_record());
                if (auto stop = sample_pass(card.session.device(), *results[card.index].reading,
                                            pass, card.previous_samples, clock)) {
                    stopped_by = stop->signal();
                    break;
                }
            }
        }
    }
    // Released in reverse order of opening, each when its samples are done (or stopped); a
    // card that a stop request left without every sample says so.
    while (!held.empty()) {
        const std::size_t index = held.back().index;
        const auto opened = held.back().opened;
        held.pop_back();
        release(results[index], opened);
        if (stopped_by != 0 && read_in_part(*results[index].reading)) {
            results[index].reading->interrupted_by = stopped_by;
        }
    }
    return results;
}

}  // namespace vek_triage
