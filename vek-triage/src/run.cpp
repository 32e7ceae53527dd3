#include "vek_triage/run.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "vek_driver/device.hpp"
#include "vek_exchange/topology.hpp"
#include "vek_triage/card_summary.hpp"
#include "vek_triage/outputs.hpp"
#include "vek_triage/walk.hpp"

namespace vek_triage {

namespace {

// The card opened for a run: the one place where a run takes hold of it.
vek_driver::Result<vek_driver::Device> open_card(const std::string& path) {
    return vek_driver::Device::open(path);
}

// The walk, with the device released before anything is written.
WalkResult read_card(const Arguments& arguments) {
    auto device = open_card(arguments.device);
    if (!device) {
        return std::unexpected(std::move(device.error()));
    }
    const auto topology = vek_exchange::Topology::q720();
    return walk_card(*device, topology,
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
        return std::unexpected(MapFileError(path, written.error()));
    }
    return {};
}

}  // namespace

std::expected<Verdict, RunError> run(const Arguments& arguments, vek_command::OutputStream& out,
                                     bool colour) {
    auto card = read_card(arguments);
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
        return std::unexpected(vek_command::OutputError(written.error()));
    }
    return summary.flagged != 0 ? Verdict::Flagged : Verdict::NothingFlagged;
}

bool colour_wanted(int fd) {
    const char* no_color = std::getenv("NO_COLOR");
    return ::isatty(fd) == 1 && (no_color == nullptr || *no_color == '\0');
}

}  // namespace vek_triage
