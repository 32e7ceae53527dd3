// exchange_live_state: reads the live exchange and execution state of every tile of a VEK card
// without resetting it, and prints one line per interesting tile (or per worker).

#include <unistd.h>

#include "exchange_live_state/arguments.hpp"
#include "run.hpp"
#include "vek_command/error_report.hpp"
#include "vek_command/output_stream.hpp"
#include "vek_command/run_ending.hpp"

int main(int argc, char** argv) {
    vek_command::start_run();
    const auto arguments = exchange_live_state::Arguments::parse(argc, argv);

    vek_command::OutputStream out(STDOUT_FILENO);
    auto outcome = exchange_live_state::run(arguments, out, vek_command::tell_user);
    if (const auto failed = vek_command::finish_run(outcome, out)) {
        return *failed;
    }
    return 0;
}
