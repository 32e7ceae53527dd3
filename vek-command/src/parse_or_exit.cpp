#include "vek_command/parse_or_exit.hpp"

#include <unistd.h>

#include <cstdlib>

#include "vek_command/standard_streams.hpp"

namespace vek_command {

void exit_with(const ExitRequest& request) {
    const int fd = request.kind == ExitRequest::Kind::Help ? STDOUT_FILENO : STDERR_FILENO;
    // Nothing useful can be done when the text cannot be written; the status still tells.
    (void)write_all(fd, request.text, StopRequest::Ignored);
    std::exit(request.status());
}

}  // namespace vek_command
