#include "vek_triage/run.hpp"

#include "card_reads.hpp"
#include "run_watch.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vek_command/run_ending.hpp"
#include "vek_error/shown_text.hpp"
#include "vek_exchange/topology.hpp"
#include "vek_session/signals.hpp"
#include "vek_triage/card_nodes.hpp"
#include "vek_triage/card_summary.hpp"
#include "vek_triage/comparison.hpp"
#include "vek_triage/map_file.hpp"
#include "vek_triage/outputs.hpp"
#include "vek_triage/program.hpp"
#include "vek_triage/snapshot.hpp"
#include "vek_triage/walk.hpp"

namespace vek_triage {

namespace {

using Monotonic = std::chrono::steady_clock;

// A read of the snapshot that a signal cut short ends the run when the signal asks it to stop.
bool stop_requested() {
    return vek_session::interrupting_signal(EINTR) != 0;
}

// A snapshot that --from or --compare names, read whole.
std::expected<Snapshot, RunError> read_snapshot_file(const std::string& path) {
    auto snapshot = read_snapshot(path, stop_requested);
    if (!snapshot) {
        if (const int signal = vek_session::pending_signal(); signal != 0) {
            return std::unexpected(vek_session::Interrupted(signal));
        }
        return std::unexpected(std::move(snapshot.error()));
    }
    return snapshot;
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

int interruption_of(const CardResults& cards) noexcept {
    for (const CardResult& card : cards) {
        if (card.reading && card.reading->interrupted_by != 0) {
            return card.reading->interrupted_by;
        }
        if (!card.reading && card.reading.error().interrupt_signal() != 0) {
            return card.reading.error().interrupt_signal();
        }
    }
    return 0;
}

std::string_view failure_reason(const RunError& failure) noexcept {
    if (const auto* recorded = std::get_if<RecordedFailure>(&failure.value());
        recorded != nullptr && recorded->interrupted()) {
        return INTERRUPTED_REASON;
    }
    if (failure.interrupt_signal() != 0) {
        return INTERRUPTED_REASON;
    }
    return failure_kind_name(failure_kind(failure));
}

CardFailureKind failure_kind(const RunError& failure) noexcept {
    if (const auto* recorded = std::get_if<RecordedFailure>(&failure.value())) {
        return recorded->kind();
    }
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
        } else if (card.reading->interrupted_by != 0) {
            // Read only in part (a snapshot of a run a signal stopped): tiles that were not read
            // may hold what the others do not, so the card counts as not read, never as clean.
            of_card = Verdict::CardFailed;
        } else if (summarize(*card.reading).flagged != 0) {
            of_card = Verdict::Flagged;
        }
        verdict = std::min(verdict, of_card);
    }
    return verdict;
}

std::expected<CardResults, RunError> run(const Arguments& arguments, vek_command::OutputStream& out,
                                         MapColour colour, vek_command::TellUser tell) {
    // Snapshots first, each read whole: a bad one ends the run before anything is prepared or
    // written, and before any card is read.
    std::optional<Snapshot> earlier;
    if (arguments.compare) {
        auto read = read_snapshot_file(*arguments.compare);
        if (!read) {
            return std::unexpected(std::move(read.error()));
        }
        earlier.emplace(std::move(*read));
    }
    std::optional<Snapshot> snapshot;
    if (arguments.from) {
        auto read = read_snapshot_file(*arguments.from);
        if (!read) {
            return std::unexpected(std::move(read.error()));
        }
        // A picture is of one card.
        if (arguments.svg && read->cards.size() > 1) {
            return std::unexpected(SnapshotError(
                *arguments.from, 0,
                fmt::format("it holds {} cards, and --svg draws one", read->cards.size())));
        }
        snapshot.emplace(std::move(*read));
    }
    // Then the program: a file that cannot serve ends the run before anything else is touched.
    std::optional<Program> program;
    if (arguments.program) {
        auto loaded = Program::load(*arguments.program);
        if (!loaded) {
            return std::unexpected(std::move(loaded.error()));
        }
        program.emplace(std::move(*loaded));
    }
    const Program* names = program ? &*program : nullptr;
    if (arguments.watch) {
        // Passes until a signal ends the watch; each prepares its own output file.
        const auto screen = !arguments.output && ::isatty(STDOUT_FILENO) == 1
                                ? WatchScreen::Terminal
                                : WatchScreen::Stream;
        return std::unexpected(run_watch(arguments, out, screen, colour, names, tell));
    }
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
    RunRecord record;
    std::expected<CardResults, RunError> cards;
    if (snapshot) {
        // The outputs say when, where and how the cards were read, and that they were read back.
        record = std::move(snapshot->run);
        record.read_from = *arguments.from;
        cards = results_of(std::move(snapshot->cards));
    } else {
        record = record_run(arguments);
        std::vector<std::string> devices = arguments.devices;
        if (arguments.all_cards) {
            auto found = find_card_nodes(device_directory());
            if (!found) {
                return std::unexpected(std::move(found.error()));
            }
            devices = std::move(*found);
        }
        cards = read_cards(devices, arguments, tell);
        if (!cards) {
            return std::unexpected(std::move(cards.error()));
        }
    }
    // A run that a signal cut short writes what it read, every card released by now, without a
    // write that may block: its output goes out as far as the reader takes it in a bounded time,
    // and then the run ends by the signal.
    // So does a run whose walk was whole but for a signal that came after its last read. (A
    // snapshot of an interrupted run says so in its outputs; this run was not interrupted.)
    const int stopped_by = arguments.from ? 0 : interruption_of(*cards);
    const bool bounded = stopped_by != 0 || vek_session::pending_signal() != 0;
    // Each write's bound runs from the write's start, once its text is rendered.
    const auto bound = [bounded]() -> std::optional<Monotonic::time_point> {
        if (!bounded) {
            return std::nullopt;
        }
        return Monotonic::now() + vek_command::INTERRUPTED_FLUSH_BOUND;
    };
    if (map_file && cards->front().reading) {
        const CardReading& card = *cards->front().reading;
        const std::string svg = render_svg(record, card, analyse(card, names));
        if (auto written = map_file->commit(svg, bound()); !written) {
            return std::unexpected(std::move(written.error()));
        }
    }
    std::string text;
    if (earlier) {
        const CardResults before = results_of(std::move(earlier->cards));
        auto paired = compare_cards(before, *cards);
        if (!paired) {
            return std::unexpected(SnapshotError(
                *arguments.compare, 0,
                fmt::format("cannot be compared with {}: {}",
                            arguments.from
                                ? "the snapshot " + vek_error::shown_text(*arguments.from)
                                : std::string("the cards read now"),
                            paired.error())));
        }
        const EarlierReading against{*arguments.compare, &earlier->run};
        text = arguments.format == OutputFormat::JsonLines
                   ? render_comparison_json(record, against, *paired)
                   : render_comparison_text(against, *paired, names);
    } else {
        text = render(arguments, record, *cards, colour, names);
    }
    if (output_file) {
        if (auto written = output_file->commit(text, bound()); !written) {
            return std::unexpected(std::move(written.error()));
        }
    } else if (!text.empty()) {
        const auto deadline = bound();
        auto written = deadline ? out.write_before(text, *deadline) : out.write_line(text);
        if (!written) {
            return std::unexpected(RunError::of_write(written.error()));
        }
    }
    if (stopped_by != 0) {
        return std::unexpected(RunError(vek_session::Interrupted(stopped_by)));
    }
    return cards;
}

CardResults results_of(std::vector<SnapshotCard> cards) {
    CardResults results;
    results.reserve(cards.size());
    for (SnapshotCard& card : cards) {
        CardResult result{std::move(card.device),
                          std::unexpected(RunError(RecordedFailure("", CardFailureKind::Failed)))};
        if (card.reading) {
            result.reading = std::move(*card.reading);
        } else {
            result.reading = std::unexpected(RunError(std::move(card.reading.error())));
        }
        result.read_at = card.read_at;
        result.walk_time = card.walk_time;
        results.push_back(std::move(result));
    }
    return results;
}

MapColour colour_wanted(int fd) {
    const char* no_color = std::getenv("NO_COLOR");
    const bool wanted = ::isatty(fd) == 1 && (no_color == nullptr || *no_color == '\0');
    return wanted ? MapColour::Coloured : MapColour::Plain;
}

}  // namespace vek_triage
