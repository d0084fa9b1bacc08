#include "service/host/launched_frontend.h"

#include "fiber/fiber.h"
#include "fiber/timer.h"
#include "net/packet_msg.h"
#include "service/host/session_host.h"
#include "service/host/session_process.h"

namespace app {

namespace {

bool attach_failed(session_host_t& host, const char* what) {
  host.log().error("%s", what);
  host.end_session(result_t::from_desk_rt_code(desk_rt_ipc_error));
  return false;
}

}  // namespace

bool attach_launched_process(session_host_t& host, i_session_process_env_t& env) {
  const std::uint32_t uid = static_cast<std::uint32_t>(host.session_uid());
  const std::int32_t pid = env.start_frontend(uid);
  if (pid == 0) return attach_failed(host, "No frontend takes the session");
  host.log().info("Connecting to the frontend %d of user %u", pid, uid);
  if (host.process() == nullptr || !env.connect(pid, uid)) {
    return attach_failed(host, "The frontend cannot be reached");
  }
  host.session_timer().start(session_host_t::session_timer_ms);
  const tqnet::packet_endpoint_t* end = host.process()->endpoint();
  for (;;) {
    const fiber::msg_ref_t msg = fiber::receive(false);
    if (!msg) return false;
    if (tqnet::endpoint_event<tqnet::packet_endpoint_t::connect_msg_t>(end, msg)) break;
    if (fiber::msg_match<fiber::timer_t::expired_t>(&host.session_timer(), msg)) {
      return attach_failed(host, "The frontend did not connect in time");
    }
    if (!host.handle_common_message(msg, true, nullptr)) return false;
  }
  host.stop_timers();
  host.log().info("Connected to the frontend %d", pid);
  i_peer_link_t* peer = host.peer();
  host.send_peer_information(
      host.peer_version(), host.peer_capabilities(),
      peer != nullptr ? peer->connection_flags() : tqnet::connection_flags_t(),
      peer != nullptr ? peer->feature_word() : tqnet::feature_word_t(), host.peer_identity(),
      peer != nullptr ? peer->connection_value() : 0);
  host.log().info("The frontend has the peer's information");
  return true;
}

}  // namespace app
