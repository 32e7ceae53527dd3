#include "vek_triage/run.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "vek_exchange/topology.hpp"
#include "vek_triage/card_summary.hpp"
#include "vek_triage/outputs.hpp"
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
    return walk_card(session->device(), topology,
                     WalkPlan{arguments.device, arguments.workers, arguments.progress});
}

std::expected<void, RunError> write_map_file(const std::string& path, const std::string& svg) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return std::unexpected(MapFileError(path, vek_driver::OsError::last()));
    }
    std::expected<void, vek_driver::OsError> written;
    {
        vek_command::OutputStream file(fd);
        written = file.write_line(svg);
        if (written) {
            written = file.flush();
        }
    }
    if (::close(fd) != 0 && written) {
        written = std::unexpected(vek_driver::OsError::last());
    }
    if (!written) {
        // A signal that asked the run to stop cut the write short: the run was interrupted.
        if (const int signal = vek_command::interrupting_signal(written.error()); signal != 0) {
            return std::unexpected(vek_command::Interrupted(signal));
        }
        return std::unexpected(MapFileError(path, written.error()));
    }
    return {};
}

}  // namespace

std::expected<Verdict, RunError> run(const Arguments& arguments, vek_command::OutputStream& out,
                                     bool colour, vek_command::TellUser tell) {
    auto card = read_card(arguments, tell);
    if (!card) {
        return std::unexpected(std::move(card.error()));
    }
    const CardSummary summary = summarize(*card);
    if (arguments.svg) {
        if (auto written = write_map_file(*arguments.svg, render_svg(*card, summary)); !written) {
            return std::unexpected(std::move(written.error()));
        }
    }
    std::string text;
    switch (arguments.format) {
        case OutputFormat::Text:
            text = render_text(*card, summary, colour);
            break;
        case OutputFormat::JsonLines:
            text = render_json_lines(*card, summary);
            break;
        case OutputFormat::OpenMetrics:
            text = render_open_metrics(*card, summary);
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
