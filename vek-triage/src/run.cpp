#include "vek_triage/run.hpp"

#include "card_reads.hpp"
#include "run_watch.hpp"

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "vek_error/shown_text.hpp"
#include "vek_exchange/topology.hpp"
#include "vek_triage/card_summary.hpp"
#include "vek_triage/comparison.hpp"
#include "vek_triage/map_file.hpp"
#include "vek_triage/outputs.hpp"
#include "vek_triage/snapshot.hpp"
#include "vek_triage/walk.hpp"

namespace vek_triage {

namespace {

// What the outputs are rendered from: a walk of the card now, or a snapshot read back.
struct Reading {
    RunRecord run;
    CardReading card;
};

std::expected<Reading, RunError> read_snapshot_file(const std::string& path) {
    auto snapshot = read_snapshot(path);
    if (!snapshot) {
        return std::unexpected(std::move(snapshot.error()));
    }
    return Reading{std::move(snapshot->run), std::move(snapshot->card)};
}

std::optional<MapFile> no_map_file() {
    return std::nullopt;
}

}  // namespace

// The walk, with the session (the device and its lock) released before anything is written.
WalkResult read_card(const Arguments& arguments, vek_command::TellUser tell) {
    auto session = vek_command::open_card_session<RunError>(arguments.device, tell);
    if (!session) {
        return std::unexpected(std::move(session.error()));
    }
    const auto topology = vek_exchange::Topology::q720();
    auto card = walk_card(session->device(), topology,
                          WalkPlan{arguments.device, arguments.workers, arguments.progress});
    if (card) {
        card->identity = card_identity(session->device().fd());
    }
    return card;
}

std::expected<Verdict, RunError> run(const Arguments& arguments, vek_command::OutputStream& out,
                                     bool colour, vek_command::TellUser tell) {
    if (arguments.watch) {
        return run_watch(arguments, out, ::isatty(STDOUT_FILENO) == 1, colour, tell);
    }
    // A snapshot is read whole before anything else happens, so that a bad one changes nothing;
    // the picture's file is prepared before the card is read, so that one that cannot be
    // written ends the run before the walk.
    std::optional<Reading> reading;
    std::optional<Reading> earlier;
    if (arguments.compare) {
        auto read = read_snapshot_file(*arguments.compare);
        if (!read) {
            return std::unexpected(std::move(read.error()));
        }
        earlier.emplace(std::move(*read));
    }
    if (arguments.from) {
        auto read = read_snapshot_file(*arguments.from);
        if (!read) {
            return std::unexpected(std::move(read.error()));
        }
        reading.emplace(std::move(*read));
    }
    std::optional<MapFile> map_file = no_map_file();
    if (arguments.svg) {
        auto prepared = MapFile::prepare(*arguments.svg);
        if (!prepared) {
            return std::unexpected(std::move(prepared.error()));
        }
        map_file.emplace(std::move(*prepared));
    }
    if (!reading) {
        RunRecord record = record_run(arguments);
        auto walked = read_card(arguments, tell);
        if (!walked) {
            return std::unexpected(std::move(walked.error()));
        }
        // A default walk takes milliseconds and ends without a word; a --progress walk may take
        // minutes, and what it gathered is written before the run ends by the signal.
        if (walked->interrupted_by != 0 && !arguments.progress) {
            return std::unexpected(vek_command::Interrupted(walked->interrupted_by));
        }
        reading.emplace(Reading{std::move(record), std::move(*walked)});
    }
    const CardReading* const card = &reading->card;
    const CardSummary summary = summarize(*card);
    if (earlier) {
        if (auto different = different_cards(earlier->card, *card)) {
            return std::unexpected(SnapshotError(
                *arguments.compare, 0,
                fmt::format("cannot be compared with {}: {}",
                            arguments.from
                                ? "the snapshot " + vek_error::shown_text(*arguments.from)
                                : std::string("the card"),
                            *different)));
        }
        const Comparison comparison = compare_readings(earlier->card, *card);
        const std::string text =
            arguments.format == OutputFormat::JsonLines
                ? render_comparison_json(earlier->run, reading->run, *card, comparison,
                                         *arguments.compare)
                : render_comparison_text(earlier->run, reading->run, *card, comparison,
                                         vek_error::shown_text(*arguments.compare));
        if (map_file) {
            if (auto written = map_file->commit(render_svg(*card, summary)); !written) {
                return std::unexpected(std::move(written.error()));
            }
        }
        if (auto written = out.write_line(text); !written) {
            return std::unexpected(RunError::of_write(written.error()));
        }
        return summary.flagged != 0 ? Verdict::Flagged : Verdict::NothingFlagged;
    }
    if (map_file) {
        if (auto written = map_file->commit(render_svg(*card, summary)); !written) {
            return std::unexpected(std::move(written.error()));
        }
    }
    std::string text;
    switch (arguments.format) {
        case OutputFormat::Text:
            text = render_text(*card, summary, colour);
            break;
        case OutputFormat::JsonLines:
            text = render_json_lines(reading->run, *card, summary);
            break;
        case OutputFormat::OpenMetrics:
            text = render_open_metrics(*card, summary);
            break;
    }
    if (auto written = out.write_line(text); !written) {
        return std::unexpected(RunError::of_write(written.error()));
    }
    if (card->interrupted_by != 0 && !arguments.from) {
        return std::unexpected(vek_command::Interrupted(card->interrupted_by));
    }
    return summary.flagged != 0 ? Verdict::Flagged : Verdict::NothingFlagged;
}

bool colour_wanted(int fd) {
    const char* no_color = std::getenv("NO_COLOR");
    return ::isatty(fd) == 1 && (no_color == nullptr || *no_color == '\0');
}

}  // namespace vek_triage
