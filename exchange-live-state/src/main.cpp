// exchange_live_state: reads the live exchange and execution state of every tile of a VEK card
// without resetting it, and prints one line per interesting tile (or per worker).

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "exchange_live_state/arguments.hpp"
#include "exchange_live_state/error_report.hpp"
#include "exchange_live_state/output_stream.hpp"
#include "run.hpp"
#include "vek_session/signals.hpp"
#include "vek_session/standard_descriptors.hpp"

namespace {

// How long the report lines of an interrupted run may take to go out.
constexpr std::chrono::milliseconds INTERRUPTED_FLUSH_BOUND{200};

void write_to_standard_error(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;  // nothing more can be said
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

void tell_user(std::string_view line) {
    write_to_standard_error(std::string(line) + '\n');
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened, so that the device can never be standard output, and before
    // the device's window is mapped, whose fault handlers pass on to the ones found then.
    vek_session::open_closed_standard_descriptors();
    vek_session::install_signal_handlers();
    const auto arguments = exchange_live_state::Arguments::parse(argc, argv);

    exchange_live_state::OutputStream out(STDOUT_FILENO);
    auto outcome = exchange_live_state::run(arguments, out, tell_user);
    // The lines of the tiles read before a failure go out before its report; those of an
    // interrupted run only as far as the reader takes them at once, so that it ends promptly.
    const bool interrupted = !outcome && outcome.error().interrupt_signal() != 0;
    auto flushed =
        interrupted ? out.flush_before(std::chrono::steady_clock::now() + INTERRUPTED_FLUSH_BOUND)
                    : out.flush();
    if (!flushed && outcome) {
        outcome = std::unexpected(exchange_live_state::output_failure(flushed.error()));
    }
    if (!outcome) {
        write_to_standard_error(exchange_live_state::render_error_report(outcome.error().top()));
        // The caller sees the run end by the signal that stopped it.
        if (const int signal = outcome.error().interrupt_signal(); signal != 0) {
            return vek_session::end_by_signal(signal);
        }
        return outcome.error().exit_status();
    }
    return 0;
}
