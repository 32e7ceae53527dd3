#include "vek_triage/run.hpp"

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "vek_exchange/topology.hpp"
#include "vek_triage/card_summary.hpp"
#include "vek_triage/map_file.hpp"
#include "vek_triage/outputs.hpp"
#include "vek_triage/program.hpp"
#include "vek_triage/walk.hpp"

namespace vek_triage {

namespace {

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

}  // namespace

std::expected<Verdict, RunError> run(const Arguments& arguments, vek_command::OutputStream& out,
                                     bool colour, vek_command::TellUser tell) {
    // The program first: a file that cannot serve ends the run before anything else is touched.
    std::optional<Program> program;
    if (arguments.program) {
        auto loaded = Program::load(*arguments.program);
        if (!loaded) {
            return std::unexpected(std::move(loaded.error()));
        }
        program.emplace(std::move(*loaded));
    }
    std::optional<MapFile> map_file;
    if (arguments.svg) {
        auto prepared = MapFile::prepare(*arguments.svg);
        if (!prepared) {
            return std::unexpected(std::move(prepared.error()));
        }
        map_file.emplace(std::move(*prepared));
    }
    const RunRecord record = record_run(arguments);
    auto card = read_card(arguments, tell);
    if (!card) {
        return std::unexpected(std::move(card.error()));
    }
    const CardAnalysis analysis = analyse(*card, program ? &*program : nullptr);
    const CardSummary& summary = analysis.summary;
    if (map_file) {
        if (auto written = map_file->commit(render_svg(record, *card, analysis)); !written) {
            return std::unexpected(std::move(written.error()));
        }
    }
    std::string text;
    switch (arguments.format) {
        case OutputFormat::Text:
            text = render_text(*card, analysis, TextOptions{colour, arguments.tiles});
            break;
        case OutputFormat::JsonLines:
            text = render_json_lines(record, *card, analysis);
            break;
        case OutputFormat::OpenMetrics:
            text = render_open_metrics(*card, analysis);
            break;
    }
    if (auto written = out.write_line(text); !written) {
        return std::unexpected(RunError::of_write(written.error()));
    }
    return summary.flagged != 0 ? Verdict::Flagged : Verdict::NothingFlagged;
}

bool colour_wanted(int fd) {
    const char* no_color = std::getenv("NO_COLOR");
    return ::isatty(fd) == 1 && (no_color == nullptr || *no_color == '\0');
}

}  // namespace vek_triage
