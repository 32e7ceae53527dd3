// exchange_live_state: reads the live exchange and execution state of every tile of a VEK card
// without resetting it, and prints one line per interesting tile (or per worker).

#include <unistd.h>

#include "exchange_live_state/arguments.hpp"
#include "run.hpp"
#include "vek_command/error_report.hpp"
#include "vek_command/interrupts.hpp"
#include "vek_command/output_stream.hpp"

int main(int argc, char** argv) {
    const auto arguments = exchange_live_state::Arguments::parse(argc, argv);
    vek_command::install_interrupt_handlers();

    vek_command::OutputStream out(STDOUT_FILENO);
    auto outcome = exchange_live_state::run(arguments, out);
    // The lines of the tiles read before a failure go out before its report.
    if (auto flushed = out.flush(); !flushed && outcome) {
        outcome = std::unexpected(exchange_live_state::OutputError(flushed.error()));
    }
    if (!outcome) {
        vek_command::write_error_report(outcome.error().top());
        return outcome.error().exit_status();
    }
    return 0;
}
