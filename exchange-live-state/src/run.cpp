/*
 * Opens a session on the chosen device and passes each session notice to tell. It then scans the
 * device with the fixed q720 topology and writes the report to out. A failed open is converted
 * through session_failure.
 */
#include "run.hpp"

#include "exchange_live_state/scan.hpp"
#include "vek_exchange/topology.hpp"
#include "vek_session/session.hpp"

namespace exchange_live_state {

std::expected<void, RunError> run(const Arguments& arguments, OutputStream& out, TellUser tell) {
    auto session = vek_session::Session::open(arguments.device);
    if (!session) {
        return std::unexpected(session_failure(std::move(session.error())));
    }
    for (const auto& notice : session->notices()) {
        tell(notice.text);
    }
    const auto topology = vek_exchange::Topology::q720();
    return scan(session->device(), topology, arguments, out);
}

}  // namespace exchange_live_state
