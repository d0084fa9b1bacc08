#include "service/core/session_runners.h"

#include "base/error/result.h"
#include "protocol/peer/auth_packets.h"

namespace app {

std::uint32_t null_incoming_session_runner_t::run_incoming(service_core_t& core,
                                                           session_entry_t& host,
                                                           const admitted_request_t& session) {
  host.host_kind = 1;
  core.logger().warning("Incoming session of %u: not built (no session host in this build)",
                        session.peer.client_id);
  session.buffer->push_packet(
      session_packet_02_b_t(result_t::from_desk_rt_code(desk_rt_internal_error)), 3, 0);
  return incoming_outcome_none;
}

}  // namespace app
