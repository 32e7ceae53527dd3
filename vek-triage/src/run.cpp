#include "vek_triage/run.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "vek_exchange/topology.hpp"
#include "vek_session/signals.hpp"
#include "vek_triage/card_nodes.hpp"
#include "vek_triage/card_summary.hpp"
#include "vek_triage/map_file.hpp"
#include "vek_triage/outputs.hpp"
#include "vek_triage/program.hpp"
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

// Reads every card. A failure of one card goes into its result; an interruption (or what is not
// about one card, such as the tile numbering) ends the run.
std::expected<CardResults, RunError> read_cards(const std::vector<std::string>& devices,
                                                const Arguments& arguments,
                                                vek_command::TellUser tell) {
    const auto topology = vek_exchange::Topology::q720();
    CardResults results;
    results.reserve(devices.size());
    std::vector<HeldCard> held;
    held.reserve(devices.size());
    for (const std::string& device : devices) {
        const auto opened = Monotonic::now();
        auto session = vek_command::open_card_session<RunError>(device, tell);
        if (!session) {
            if (session.error().interrupt_signal() != 0) {
                return std::unexpected(std::move(session.error()));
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
        results.push_back(CardResult{device, std::move(*reading)});
        if (arguments.progress) {
            held.push_back(HeldCard{results.size() - 1, std::move(*session), opened, {}});
        } else {
            // The session ends here, before the next card is opened.
            { const vek_session::Session ending = std::move(*session); }
            release(results.back(), opened);
        }
    }

    // The samples, pass by pass over every held card: one card's waits cover the others' reads.
    if (arguments.progress) {
        vek_driver::SteadyClock clock;
        for (std::uint32_t pass = 0; pass < arguments.progress->samples; ++pass) {
            for (HeldCard& card : held) {
                // A stop request waits for this card's bracket in hand.
                vek_session::defer_stops_while_held(card.session.device().bracket_record());
                if (auto stop = sample_pass(card.session.device(), *results[card.index].reading,
                                            pass, card.previous_samples, clock)) {
                    return std::unexpected(*stop);
                }
            }
        }
        // Released in reverse order of opening, each when its samples are done.
        while (!held.empty()) {
            const std::size_t index = held.back().index;
            const auto opened = held.back().opened;
            held.pop_back();
            release(results[index], opened);
        }
    }
    return results;
}

std::string render(const Arguments& arguments, const RunRecord& record, const CardResults& cards,
                   MapColour colour, const Program* program) {
    switch (arguments.format) {
        case OutputFormat::Text:
            return render_text(cards, TextOptions{colour, arguments.tiles}, program);
        case OutputFormat::JsonLines:
            return render_json_lines(record, cards, program);
        case OutputFormat::OpenMetrics:
            return render_open_metrics(cards);
    }
    return {};
}

}  // namespace

CardFailureKind failure_kind(const RunError& failure) noexcept {
    if (const auto* session = std::get_if<vek_session::SessionError>(&failure.value());
        session != nullptr && session->kind() == vek_session::SessionError::Kind::Busy) {
        return CardFailureKind::Busy;
    }
    if (const auto* driver = std::get_if<vek_driver::DriverError>(&failure.value())) {
        if (const auto* io = std::get_if<vek_driver::DriverError::Io>(&driver->variant());
            io != nullptr && io->operation == "open VEK device") {
            const int code = io->source.code();
            if (code == ENOENT || code == ENODEV || code == ENXIO) {
                return CardFailureKind::Missing;
            }
        }
    }
    return CardFailureKind::Failed;
}

Verdict verdict_of(const CardResults& cards) {
    Verdict verdict = Verdict::NothingFlagged;
    for (const CardResult& card : cards) {
        Verdict of_card = Verdict::NothingFlagged;
        if (!card.reading) {
            of_card = failure_kind(card.reading.error()) == CardFailureKind::Busy
                          ? Verdict::CardBusy
                          : Verdict::CardFailed;
        } else if (summarize(*card.reading).flagged != 0) {
            of_card = Verdict::Flagged;
        }
        verdict = std::min(verdict, of_card);
    }
    return verdict;
}

std::expected<CardResults, RunError> run(const Arguments& arguments, vek_command::OutputStream& out,
                                         MapColour colour, vek_command::TellUser tell) {
    // The program first: a file that cannot serve ends the run before anything else is touched.
    std::optional<Program> program;
    if (arguments.program) {
        auto loaded = Program::load(*arguments.program);
        if (!loaded) {
            return std::unexpected(std::move(loaded.error()));
        }
        program.emplace(std::move(*loaded));
    }
    const Program* names = program ? &*program : nullptr;
    // Every file is prepared before any card is read, so that one that cannot be written ends
    // the run before the walk (which with --progress may take minutes).
    std::optional<MapFile> map_file;
    if (arguments.svg) {
        auto prepared = MapFile::prepare(*arguments.svg);
        if (!prepared) {
            return std::unexpected(std::move(prepared.error()));
        }
        map_file.emplace(std::move(*prepared));
    }
    std::optional<MapFile> output_file;
    if (arguments.output) {
        auto prepared = MapFile::prepare(*arguments.output, MapFile::What::Output);
        if (!prepared) {
            return std::unexpected(std::move(prepared.error()));
        }
        output_file.emplace(std::move(*prepared));
    }
    const RunRecord record = record_run(arguments);
    std::vector<std::string> devices = arguments.devices;
    if (arguments.all_cards) {
        auto found = find_card_nodes(device_directory());
        if (!found) {
            return std::unexpected(std::move(found.error()));
        }
        devices = std::move(*found);
    }

    auto cards = read_cards(devices, arguments, tell);
    if (!cards) {
        return std::unexpected(std::move(cards.error()));
    }
    if (map_file && cards->front().reading) {
        const CardReading& card = *cards->front().reading;
        if (auto written = map_file->commit(render_svg(record, card, analyse(card, names)));
            !written) {
            return std::unexpected(std::move(written.error()));
        }
    }
    const std::string text = render(arguments, record, *cards, colour, names);
    if (output_file) {
        if (auto written = output_file->commit(text); !written) {
            return std::unexpected(std::move(written.error()));
        }
    } else if (!text.empty()) {
        if (auto written = out.write_line(text); !written) {
            return std::unexpected(RunError::of_write(written.error()));
        }
    }
    return cards;
}

MapColour colour_wanted(int fd) {
    const char* no_color = std::getenv("NO_COLOR");
    const bool wanted = ::isatty(fd) == 1 && (no_color == nullptr || *no_color == '\0');
    return wanted ? MapColour::Coloured : MapColour::Plain;
}

}  // namespace vek_triage
