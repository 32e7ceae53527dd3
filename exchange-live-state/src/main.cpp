// exchange_live_state: reads the live exchange and execution state of every tile of a VEK card
// without resetting it, and prints one line per interesting tile (or per worker).

#include <unistd.h>

#include <string>

#include "exchange_live_state/arguments.hpp"
#include "exchange_live_state/error_report.hpp"
#include "exchange_live_state/interrupts.hpp"
#include "exchange_live_state/output_stream.hpp"
#include "run.hpp"

namespace {

void write_to_standard_error(const std::string& text) {
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (written <= 0) {
            return;  // nothing more can be said
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const auto arguments = exchange_live_state::Arguments::parse(argc, argv);
    exchange_live_state::install_interrupt_handlers();

    exchange_live_state::OutputStream out(STDOUT_FILENO);
    auto outcome = exchange_live_state::run(arguments, out);
    // The lines of the tiles read before a failure go out before its report.
    if (auto flushed = out.flush(); !flushed && outcome) {
        outcome = std::unexpected(exchange_live_state::OutputError(flushed.error()));
    }
    if (!outcome) {
        write_to_standard_error(exchange_live_state::render_error_report(outcome.error().top()));
        return outcome.error().exit_status();
    }
    return 0;
}
