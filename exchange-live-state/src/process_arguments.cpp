// The process's command line read, apart from the parser itself, which the fuzzer builds alone.

#include "exchange_live_state/arguments.hpp"
#include "vek_command/parse_or_exit.hpp"

namespace exchange_live_state {

Arguments Arguments::parse(int argc, char** argv) {
    return vek_command::parse_or_exit(argc, argv, parse_arguments);
}

}  // namespace exchange_live_state
