#include "run.hpp"

#include "exchange_live_state/scan.hpp"
#include "vek_exchange/topology.hpp"

namespace exchange_live_state {

std::expected<void, RunError> run(const Arguments& arguments, vek_command::OutputStream& out,
                                  vek_command::TellUser tell) {
    auto session = vek_command::open_card_session<RunError>(arguments.device, tell);
    if (!session) {
        return std::unexpected(std::move(session.error()));
    }
    const auto topology = vek_exchange::Topology::q720();
    return scan(session->device(), topology, arguments, out);
}

}  // namespace exchange_live_state
