#include "run_watch.hpp"

#include <fmt/format.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "card_reads.hpp"
#include "vek_command/error_report.hpp"
#include "vek_command/run_ending.hpp"
#include "vek_error/shown_text.hpp"
#include "vek_session/signals.hpp"
#include "vek_triage/card_nodes.hpp"
#include "vek_triage/map_file.hpp"
#include "vek_triage/outputs.hpp"
#include "vek_triage/provenance.hpp"
#include "vek_triage/watch.hpp"

namespace vek_triage {

namespace {

// The terminal's alternate screen, entered for the watch and left at its end, so that the
// terminal shows afterwards what it showed before; each pass is drawn from the top of a cleared
// screen.
constexpr std::string_view ENTER_SCREEN = "\x1b[?1049h";
constexpr std::string_view LEAVE_SCREEN = "\x1b[?1049l";
constexpr std::string_view CLEAR_SCREEN = "\x1b[H\x1b[2J";

// "500 ms", "2 s", "5 min"
std::string every_in_words(std::chrono::milliseconds every) {
    const auto ms = every.count();
    if (ms % 60'000 == 0) {
        return fmt::format("{} min", ms / 60'000);
    }
    if (ms % 1000 == 0) {
        return fmt::format("{} s", ms / 1000);
    }
    return fmt::format("{} ms", ms);
}

// A failed write of a pass: the signal that cut it short, or the write's failure.
RunError write_failure(const vek_error::OsError& error) {
    if (const int signal = vek_session::pending_signal(); signal != 0) {
        return RunError(vek_session::Interrupted(signal));
    }
    return RunError::of_write(error);
}

class Watch {
  public:
    Watch(const Arguments& arguments, vek_command::OutputStream& out, WatchScreen screen,
          MapColour colour, const Program* program, vek_command::TellUser tell)
        : arguments_(arguments),
          out_(out),
          terminal_(screen == WatchScreen::Terminal),
          colour_(colour),
          program_(program),
          tell_(tell) {}

    std::expected<CardResults, RunError> read_pass() {
        // The output's file first, so that one that cannot be written ends the watch before
        // the cards are read.
        if (arguments_.output) {
            auto prepared = MapFile::prepare(*arguments_.output, MapFile::What::Output);
            if (!prepared) {
                return std::unexpected(std::move(prepared.error()));
            }
            output_file_.emplace(std::move(*prepared));
        }
        record_ = record_run(arguments_);
        std::vector<std::string> devices = arguments_.devices;
        if (arguments_.all_cards) {
            auto found = find_card_nodes(device_directory());
            if (!found) {
                return std::unexpected(std::move(found.error()));
            }
            devices = std::move(*found);
        }
        return read_cards(devices, arguments_, tell_);
    }

    std::optional<RunError> show_pass(const CardResults& cards, std::size_t number,
                                      vek_driver::MonotonicTime start) {
        const bool interrupted = interruption_of(cards) != 0;
        // A card that could not be read in this pass is reported as a run reports it, named
        // by its device, and the watch goes on.
        for (const CardResult& card : cards) {
            if (!card.reading && card.reading.error().interrupt_signal() == 0) {
                vek_command::write_error_report(CardError(card.device, card.reading.error().top()));
            }
        }
        std::string text;
        switch (arguments_.format) {
            case OutputFormat::JsonLines:
                text = render_json_lines(record_, cards, program_);
                break;
            case OutputFormat::OpenMetrics:
                text = render_open_metrics(cards);
                break;
            case OutputFormat::Text:
                text = pass_text(cards, number, start, interrupted);
                break;
        }
        // A pass cut short goes out, every card released by now, only as far as the reader takes
        // it in a bounded time; on a terminal, once the screen is given back.
        // A pass whole but for a signal that came after its last read goes out the same way.
        std::optional<std::chrono::steady_clock::time_point> bound;
        if (interrupted || vek_session::pending_signal() != 0) {
            bound = std::chrono::steady_clock::now() + vek_command::INTERRUPTED_FLUSH_BOUND;
        }
        if (interrupted) {
            if (auto left = leave_screen(*bound)) {
                return left;
            }
        } else if (terminal_) {
            text.insert(
                0, std::string(screen_entered_ ? "" : ENTER_SCREEN) + std::string(CLEAR_SCREEN));
            screen_entered_ = true;
        }
        if (output_file_) {
            auto file = std::move(*output_file_);
            output_file_.reset();
            if (auto written = file.commit(text, bound); !written) {
                return std::move(written.error());
            }
            return std::nullopt;
        }
        auto written = bound ? out_.write_before(text, *bound) : out_.write_line(text);
        if (written && !bound) {
            written = out_.flush();
        }
        if (!written) {
            return write_failure(written.error());
        }
        return std::nullopt;
    }

    // Gives the terminal back as it was: the screen it showed before the watch.
    std::optional<RunError> leave_screen(std::chrono::steady_clock::time_point deadline) {
        if (!screen_entered_) {
            return std::nullopt;
        }
        screen_entered_ = false;
        if (auto written = out_.write_before(LEAVE_SCREEN, deadline); !written) {
            return write_failure(written.error());
        }
        return std::nullopt;
    }

  private:
    std::string pass_text(const CardResults& cards, std::size_t number,
                          vek_driver::MonotonicTime start, bool interrupted) {
        std::string text =
            fmt::format("vek-triage --watch: pass {} at {}, every {}{}\n", number, record_.time,
                        every_in_words(*arguments_.watch), terminal_ ? " (Ctrl-C ends)" : "");
        const TextOptions options{colour_, arguments_.tiles};
        for (const CardResult& card : cards) {
            text += '\n';
            if (!card.reading) {
                text += fmt::format("vek-triage: {}: not read: {}\n",
                                    vek_error::shown_text(card.device),
                                    failure_line(card.reading.error()));
                continue;
            }
            const CardReading& reading = *card.reading;
            text += render_text(reading, analyse(reading, program_), options);
            // A pass cut short is no state of the card to compare.
            if (interrupted) {
                continue;
            }
            WatchHistory& history = histories_[card.device];
            history.update(reading, number, start);
            text += '\n';
            text += history.changes();
            if (const std::string since = history.render(reading, number, start); !since.empty()) {
                text += "unchanged:\n" + since;
            }
        }
        return text;
    }

    const Arguments& arguments_;
    vek_command::OutputStream& out_;
    bool terminal_;
    MapColour colour_;
    const Program* program_;
    vek_command::TellUser tell_;
    RunRecord record_;
    std::optional<MapFile> output_file_;
    std::map<std::string, WatchHistory> histories_;
    bool screen_entered_ = false;
};

}  // namespace

RunError run_watch(const Arguments& arguments, vek_command::OutputStream& out, WatchScreen screen,
                   MapColour colour, const Program* program, vek_command::TellUser tell) {
    Watch watch(arguments, out, screen, colour, program, tell);
    vek_driver::SteadyClock clock;
    RunError ended = watch_cards(
        clock, *arguments.watch, [&] { return watch.read_pass(); },
        [&](const CardResults& cards, std::size_t number, vek_driver::MonotonicTime start) {
            return watch.show_pass(cards, number, start);
        });
    // Whatever ended the watch, the terminal is given back as it was before the error report.
    (void)watch.leave_screen(std::chrono::steady_clock::now() +
                             vek_command::INTERRUPTED_FLUSH_BOUND);
    return ended;
}

}  // namespace vek_triage
