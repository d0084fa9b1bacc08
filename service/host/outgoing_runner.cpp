#include "service/host/outgoing_runner.h"

#include "app/ipc/descriptor_handover.h"
#include "app/ipc/framed_packet_writer.h"
#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_socket.h"
#include "base/error/result_codes.h"
#include "fiber/scheduler.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/session/setup_packets.h"
#include "relay/link/main_relay_conn.h"
#include "service/core/service_core.h"
#include "service/host/auth_steps.h"
#include "service/host/incoming_runner.h"
#include "service/host/real_links.h"
#include "service/host/session_host.h"

namespace app {

namespace {

// The frontend listens before it asks, so the descriptor is there at once.
constexpr int descriptor_wait_ms = 5000;
constexpr std::uint8_t state_online = 2;

// Wake-ups through the service's relay connection.
class relay_waker_t : public i_peer_waker_t {
 public:
  explicit relay_waker_t(service_core_t& core) : core_(core) {}
  result_t wake(std::uint32_t client_id) override {
    const tqnet::main_relay_conn_ref_t relay = core_.relay_conn();
    if (!relay) return result_t::from_result_code(result_relay_offline);
    return relay->wol_wake_client(client_id);
  }
  bool online(std::uint32_t client_id) override {
    const tqnet::main_relay_conn_ref_t relay = core_.relay_conn();
    std::vector<std::uint8_t> states;
    if (!relay || !result_is_success(relay->request_id_list({client_id}, states))) {
      core_.logger().warning("The online state of %u is not known; counted as offline", client_id);
      return false;
    }
    return !states.empty() && states[0] == state_online;
  }

 private:
  service_core_t& core_;
};

}  // namespace

host_outgoing_runner_t::host_outgoing_runner_t(std::shared_ptr<i_session_steps_t> steps)
    : steps_(steps ? std::move(steps) : std::make_shared<auth_session_steps_t>()) {}

void host_outgoing_runner_t::run_outgoing(service_core_t& core, session_entry_t& entry,
                                          ipc_socket_t& socket, framed_packet_writer_t& writer,
                                          const connect_request_packet_t& request) {
  const bool describe = request.kind == connect_request_packet_t::kind_describe;
  entry.host_kind = describe ? session_kind_peer_information : session_kind_outgoing;
  // The kernel's word on who asks, never a field of the request.
  const std::optional<ipc_peer_t> asker = socket.verified_peer();
  if (!asker) {
    core.logger().error("The outgoing request comes from no verified process; refused");
    writer.send(session_result_packet_t(result_t::from_desk_rt_code(desk_rt_ipc_error)));
    return;
  }
  const std::uint32_t frontend_uid = asker->uid;
  entry.user_id = frontend_uid;
  host_request_t wanted;
  wanted.session_type = request.features;
  wanted.request_flags = request.request_flags;
  wanted.request_id = request.request_text;
  core_host_services_t services(core, &entry);
  ipc_process_link_t process(socket, writer);
  if (request.kind == connect_request_packet_t::kind_playback) {
    entry.host_kind = session_kind_playback;
    // The frontend opened the recording as its user; the service never
    // opens the path it names.
    const int descriptor = take_offered_descriptor(
        core.ipc_namespace()->prefix().c_str(), asker->process.pid, frontend_uid,
        descriptor_wait_ms, [](int ms) { return fiber::sleep(static_cast<std::uint32_t>(ms)); });
    if (descriptor < 0) core.logger().warning("The frontend handed over no recording");
    session_host_t host(services, *steps_, wanted);
    host.run_playback(&process, descriptor, request.path);
    return;
  }
  if (core.conn_source() == nullptr) {
    core.logger().info("No relay connection: the outgoing request cannot be served");
    writer.send(session_result_packet_t(result_t::from_result_code(result_relay_offline)));
    // Counted as running until the frontend has read its answer and closed.
    for (;;) {
      const fiber::msg_ref_t msg = fiber::receive(true);
      if (!msg || tqnet::endpoint_event<tqnet::packet_endpoint_t::close_msg_t>(&socket, msg))
        return;
    }
  }

  nyx_outgoing_link_t peer(core.conn_source());

  session_host_t host(services, *steps_, wanted);
  // A switch of sides replaces the frontend on this link by a session process.
  ipc_session_process_env_t process_env(*core.ipc_namespace(), socket, writer,
                                        core_backend_starter(core), backend_sender_of(services),
                                        core_frontend_starter(core));
  host.set_process_env(&process_env);
  outgoing_request_t outgoing;
  outgoing.peer = &peer;
  outgoing.process = &process;
  outgoing.target = request.target;
  outgoing.identity = request.identity;
  outgoing.direct = outgoing_direct_allowed(core.provider(), request);
  outgoing.account_token = request.request_data;
  outgoing.frontend_uid = frontend_uid;
  relay_waker_t waker(core);
  outgoing.waker = &waker;
  if (describe) {
    host.run_peer_information(outgoing);
    return;
  }
  // Client packets of the frontend's user find the session while it runs,
  // and stop coming before the host is gone.
  struct fiber_entry_t {
    session_entry_t& entry;
    ~fiber_entry_t() { entry.fiber = nullptr; }
  } taken{entry};
  entry.fiber = fiber::current();
  entry.session_number = fiber::current()->id();
  host.run_outgoing(outgoing);
  if ((request.request_flags & session_request_packet_t::request_support) != 0) {
    entry.support_session = peer.connection_value();
  }
}

}  // namespace app
