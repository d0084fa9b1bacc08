#include "service/core/session_runners.h"

#include "app/ipc/framed_packet_writer.h"
#include "app/ipc/ipc_role.h"
#include "app/ipc/ipc_socket.h"
#include "base/error/result.h"
#include "config/store/config_item.h"
#include "config/store/config_location.h"
#include "net/packet_msg.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/service_packets.h"
#include "protocol/session/setup_packets.h"
#include "relay/link/relay_events.h"
#include "service/core/ipc_registry.h"

namespace app {

namespace {

using close_msg_t = tqnet::packet_endpoint_t::close_msg_t;

}  // namespace

bool outgoing_direct_allowed(config::config_provider_t* provider,
                             const connect_request_packet_t& request) {
  if ((request.options & connect_request_packet_t::option_relay_only) != 0) return false;
  return config::read_bool_setting(provider, "tq.tqnet.direct", true);
}

void null_outgoing_session_runner_t::run_outgoing(service_core_t&, session_entry_t& host,
                                                  ipc_socket_t& socket,
                                                  framed_packet_writer_t& writer,
                                                  const connect_request_packet_t& request) {
  if (request.kind != connect_request_packet_t::kind_session) {
    log_.warning("Request type %u has no session host in this build", request.kind);
    writer.send(session_result_packet_t(result_t::from_result_code(result_not_supported)));
    return;
  }
  host.host_kind = 2;
  log_.warning("No outgoing session host in this build; the request is refused");
  writer.send(session_result_packet_t(result_t::from_result_code(result_not_supported)));
  for (;;) {
    const fiber::msg_ref_t msg = fiber::receive(true);
    if (!msg || tqnet::endpoint_event<close_msg_t>(&socket, msg)) return;
  }
}

void null_client_link_handler_t::serve(service_core_t&, const ipc_process_info_t& peer,
                                       ipc_socket_t& socket, framed_packet_writer_t& writer) {
  ipc_connection_entry_t entry;
  entry.fiber = fiber::fiber_ref_t(fiber::current());
  entry.name = peer.text;
  entry.process = peer.process;
  entry.role = static_cast<std::int32_t>(peer.role);
  entry.sub_id = peer.user_id;
  auto& list = registry_.connections();
  const auto where = list.insert(list.end(), entry);
  struct remove_t {
    std::list<ipc_connection_entry_t>& list;
    std::list<ipc_connection_entry_t>::iterator where;
    ~remove_t() { list.erase(where); }
  } remove{list, where};

  log_.debug("Serving %s (no message handler in this build)", peer.text.c_str());
  // Every location counts as changed for a new client, which reads all its settings again.
  writer.send(service_packet_07_t(config::config_location_any));
  // A frontend follows the relay connection's state from the start.
  tqnet::relay_watch_t relay(relay_());
  if (peer.role == ipc_role_frontend) relay.subscribe();
  for (;;) {
    const fiber::msg_ref_t msg = fiber::receive(true);
    if (!msg || tqnet::endpoint_event<close_msg_t>(&socket, msg)) return;
    if (auto* send = fiber::msg_cast<send_packet_msg_t>(msg)) {
      if (send->packet) writer.send(*send->packet);
    } else if (auto changed = tqnet::packet_from<service_packet_07_t>(msg, &socket)) {
      // The other clients that read the changed files, and the service
      // when they are its own, read them again.
      registry_.broadcast_user_settings_update(peer.user_id, changed->value, fiber::current());
    } else if (auto* update = fiber::msg_cast<settings_update_msg_t>(msg)) {
      writer.send(service_packet_07_t(update->location));
    } else if (auto* state = fiber::msg_cast<tqnet::connect_state_changed_msg_t>(msg)) {
      writer.send(relay_address_list_packet_t(state->state));
    }
  }
}

std::uint32_t null_incoming_session_runner_t::run_incoming(service_core_t&, session_entry_t& host,
                                                           const admitted_request_t& session) {
  host.host_kind = 1;
  log_.warning("Incoming session of %u: not built (no session host in this build)",
               session.peer.client_id);
  session.buffer->push_packet(
      session_packet_02_b_t(result_t::from_desk_rt_code(desk_rt_internal_error)), 3, 0);
  return incoming_outcome_none;
}

}  // namespace app
