#include "run_watch.hpp"

#include <fmt/format.h>

#include "card_reads.hpp"
#include "vek_triage/card_summary.hpp"
#include "vek_triage/comparison.hpp"
#include "vek_triage/outputs.hpp"
#include "vek_triage/watch.hpp"

namespace vek_triage {

namespace {

// The terminal's alternate screen, entered for the watch and left at its end, so that the
// terminal shows afterwards what it showed before; each pass is drawn from the top of a cleared
// screen.
constexpr std::string_view ENTER_SCREEN = "\x1b[?1049h";
constexpr std::string_view LEAVE_SCREEN = "\x1b[?1049l";
constexpr std::string_view CLEAR_SCREEN = "\x1b[H\x1b[2J";

std::string changes_since(const CardReading& previous, const CardReading& now) {
    const Comparison comparison = compare_readings(previous, now);
    if (comparison.changes.empty()) {
        return "changed since the previous pass: nothing\n";
    }
    // The comparison's own lines, from "changed tiles:" on.
    const std::string text = render_comparison_text({}, {}, now, comparison, "");
    const auto from = text.find("changed tiles:\n");
    const auto to = text.find("\nsupervisors whose");
    return "changed since the previous pass:\n" +
           text.substr(from + 15, to == std::string::npos ? std::string::npos : to - from - 14);
}

}  // namespace

std::expected<Verdict, RunError> run_watch(const Arguments& arguments,
                                           vek_command::OutputStream& out, bool terminal,
                                           bool colour, vek_command::TellUser tell) {
    vek_driver::SteadyClock clock;
    WatchHistory history;
    std::optional<CardReading> previous;
    bool screen_entered = false;
    const auto read_pass = [&]() -> std::expected<WatchPass, RunError> {
        RunRecord record = record_run(arguments);
        auto walked = read_card(arguments, tell);
        if (!walked) {
            return std::unexpected(std::move(walked.error()));
        }
        return WatchPass{std::move(record), std::move(*walked)};
    };
    const auto show_pass = [&](const WatchPass& pass, std::size_t number,
                               vek_driver::MonotonicTime start) -> std::expected<bool, RunError> {
        const CardSummary summary = summarize(pass.card);
        std::string text;
        if (arguments.format == OutputFormat::JsonLines) {
            text = render_json_lines(pass.run, pass.card, summary);
        } else if (arguments.format == OutputFormat::OpenMetrics) {
            text = render_open_metrics(pass.card, summary);
        } else {
            history.update(pass.card, number, start);
            if (terminal) {
                text = std::string(screen_entered ? "" : ENTER_SCREEN) + std::string(CLEAR_SCREEN);
                screen_entered = true;
            } else if (number > 1) {
                text = "\n";
            }
            text += fmt::format("vek-triage --watch: pass {} at {}, every {} ms{}\n\n", number,
                                pass.run.time, arguments.watch->count(),
                                terminal ? " (Ctrl-C ends)" : "");
            text += render_text(pass.card, summary, colour);
            text += '\n';
            text += previous ? changes_since(*previous, pass.card)
                             : std::string("changed since the previous pass: first pass\n");
            const std::string since = history.render(pass.card, number, start);
            if (!since.empty()) {
                text += "\nunchanged:\n" + since;
            }
        }
        previous = pass.card;
        if (auto written = out.write_line(text); !written) {
            return std::unexpected(RunError::of_write(written.error()));
        }
        if (auto flushed = out.flush(); !flushed) {
            return std::unexpected(RunError::of_write(flushed.error()));
        }
        return true;
    };
    auto ended = watch_card(clock, *arguments.watch, read_pass, show_pass);
    if (screen_entered) {
        // Whatever ended the watch, the terminal is given back as it was; the error report
        // follows on standard error.
        (void)out.write_line(std::string(LEAVE_SCREEN) + "\n");
    }
    if (ended) {
        return std::unexpected(std::move(*ended));
    }
    return Verdict::NothingFlagged;
}

}  // namespace vek_triage
