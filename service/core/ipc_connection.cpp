#include "service/core/ipc_connection.h"

#include "app/ipc/framed_packet_writer.h"
#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_role.h"
#include "app/ipc/ipc_socket.h"
#include "base/wire/packet_registry.h"
#include "config/store/config_item.h"
#include "config/store/config_location.h"
#include "config/store/config_provider.h"
#include "fiber/timer.h"
#include "fiber/wait.h"
#include "net/framing/socket_exception.h"
#include "net/packet_msg.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/service_packets.h"
#include "protocol/session/setup_packets.h"
#include "relay/link/relay_events.h"
#include "rpc/core/runtime.h"
#include "service/core/service_core.h"
#include "service/core/session_runners.h"

namespace app {

namespace {

using close_msg_t = tqnet::packet_endpoint_t::close_msg_t;

template <class P>
void accept_packet(framed_packet_writer_t& writer, ipc_socket_t& socket) {
  const std::uint8_t id = static_cast<std::uint8_t>(P::header_word >> 8);
  writer.registry().add_factory(id, base::prot::make_packet_factory<P>());
  writer.set_handler(id, [&socket](framed_packet_writer_t&, const tqnet::packet_ref_t& packet) {
    return tqnet::make_packet_msg<P>(&socket, packet, 0, 0);
  });
}

const char* role_name(std::int32_t role) {
  switch (role) {
    case ipc_role_service:
      return "service";
    case ipc_role_backend:
      return "backend";
    case ipc_role_frontend:
      return "frontend";
    case ipc_role_control:
      return "control";
    case ipc_role_global_settings:
      return "global_settings";
    case ipc_role_settings:
      return "settings";
    case ipc_role_message_system:
      return "message_system";
    case ipc_role_hub:
      return "hub";
    default:
      return "unknown";
  }
}

// The first live entry of this role and user, or null. An entry without a
// fiber ends the search. `accept` picks among the accept-support links,
// otherwise they are passed over: neither kind stands in for the other.
ipc_connection_entry_t* running_instance(service_core_t& core, const ipc_process_info_t& peer,
                                         bool accept) {
  for (ipc_connection_entry_t& entry : core.ipc_connections()) {
    if (entry.role != static_cast<std::int32_t>(peer.role) || entry.sub_id != peer.user_id) {
      continue;
    }
    if ((core.accept_links().count(entry.fiber.get()) != 0) != accept) continue;
    return entry.fiber ? &entry : nullptr;
  }
  return nullptr;
}

// A frontend (by the namespace's role for the kernel's pid and uid) that
// says it runs one support request's accept window. Its user may run one
// beside the ordinary frontend; another role saying so is not heard.
bool is_accept_process(const client_properties_packet_t& properties,
                       const ipc_process_info_t& peer) {
  if (peer.role != ipc_role_frontend) return false;
  const base::string_t* mode = properties.entries.find(client_properties_packet_t::mode_key);
  return mode != nullptr && *mode == client_properties_packet_t::mode_accept_support;
}

// Lists the current fiber as an accept-support link while it serves one.
class accept_link_t {
 public:
  accept_link_t(service_core_t& core, bool on) : core_(on ? &core : nullptr) {
    if (core_ != nullptr) core_->accept_links().insert(fiber::current());
  }
  ~accept_link_t() {
    if (core_ != nullptr) core_->accept_links().erase(fiber::current());
  }
  accept_link_t(const accept_link_t&) = delete;
  accept_link_t& operator=(const accept_link_t&) = delete;

 private:
  service_core_t* core_;
};

// Removes the host from the core's list however the run ends.
class session_guard_t {
 public:
  session_guard_t(service_core_t& core, session_entry_t& host) : core_(core), host_(host) {
    core_.sessions().push_back(&host_);
  }
  ~session_guard_t() { core_.sessions().remove(&host_); }
  session_guard_t(const session_guard_t&) = delete;
  session_guard_t& operator=(const session_guard_t&) = delete;

 private:
  service_core_t& core_;
  session_entry_t& host_;
};

void run_outgoing_request(service_core_t& core, ipc_socket_t& socket,
                          framed_packet_writer_t& writer, const connect_request_packet_t& request) {
  base::logger_t& log = core.logger();
  const bool direct = outgoing_direct_allowed(core, request);
  log.info("Outgoing request to %s (%s)", request.target.to_string().c_str(),
           direct ? "direct" : "tunnel");
  session_entry_t host;
  host.session_kind = request.features;
  host.request_flags = request.request_flags;
  session_guard_t listed(core, host);
  switch (request.kind) {
    case connect_request_packet_t::kind_session: {
      std::uint32_t limit = 0;
      config_read_uint32(core.provider(), "tq.session.limit_outgoing", limit);
      const std::int32_t running = core.count_sessions(0, 2);
      if (limit != 0 && static_cast<std::uint32_t>(running) >= limit) {
        log.info("Outgoing session refused: %d running, limit %u", running, limit);
        writer.send(
            session_result_packet_t(result_t::from_result_code(result_outgoing_limit_reached)));
        return;
      }
      core.outgoing_runner().run_outgoing(core, host, socket, writer, request);
      return;
    }
    case connect_request_packet_t::kind_describe:
    case connect_request_packet_t::kind_playback:
      core.outgoing_runner().run_outgoing(core, host, socket, writer, request);
      return;
    default:
      return;
  }
}

// Lets the last answer leave before the link closes (bounded).
void flush(ipc_socket_t& socket) {
  for (int i = 0; i < 200 && socket.pending_bytes() > 0; ++i)
    if (!fiber::sleep(10)) return;  // a quit: the scheduler fires no more timers
}

}  // namespace

bool outgoing_direct_allowed(service_core_t& core, const connect_request_packet_t& request) {
  if ((request.options & connect_request_packet_t::option_relay_only) != 0) return false;
  return config::read_bool_setting(core.provider(), "tq.tqnet.direct", true);
}

void null_outgoing_session_runner_t::run_outgoing(service_core_t& core, session_entry_t& host,
                                                  ipc_socket_t& socket,
                                                  framed_packet_writer_t& writer,
                                                  const connect_request_packet_t& request) {
  if (request.kind != connect_request_packet_t::kind_session) {
    core.logger().warning("Request type %u has no session host in this build", request.kind);
    writer.send(session_result_packet_t(result_t::from_result_code(result_not_supported)));
    return;
  }
  host.host_kind = 2;
  core.logger().warning("No outgoing session host in this build; the request is refused");
  writer.send(session_result_packet_t(result_t::from_result_code(result_not_supported)));
  for (;;) {
    const fiber::msg_ref_t msg = fiber::receive(true);
    if (!msg || tqnet::endpoint_event<close_msg_t>(&socket, msg)) return;
  }
}

void serve_ipc_connection(service_core_t& core, const ipc_process_info_t& peer,
                          ipc_socket_t& socket, framed_packet_writer_t& writer) {
  if (i_client_link_handler_t* handler = core.link_handler()) {
    handler->serve(core, peer, socket, writer);
    return;
  }
  ipc_connection_entry_t entry;
  entry.fiber = fiber::fiber_ref_t(fiber::current());
  entry.name = peer.text;
  entry.process = peer.process;
  entry.role = static_cast<std::int32_t>(peer.role);
  entry.sub_id = peer.user_id;
  auto& list = core.ipc_connections();
  const auto where = list.insert(list.end(), entry);
  struct remove_t {
    std::list<ipc_connection_entry_t>& list;
    std::list<ipc_connection_entry_t>::iterator where;
    ~remove_t() { list.erase(where); }
  } remove{list, where};

  core.logger().debug("Serving %s (no message handler in this build)", peer.text.c_str());
  // Every location counts as changed for a new client, which reads all its settings again.
  writer.send(service_packet_07_t(config::config_location_any));
  // A frontend follows the relay connection's state from the start.
  tqnet::relay_watch_t relay(core.relay_conn());
  if (peer.role == ipc_role_frontend) relay.subscribe();
  for (;;) {
    const fiber::msg_ref_t msg = fiber::receive(true);
    if (!msg || tqnet::endpoint_event<close_msg_t>(&socket, msg)) return;
    if (auto* send = fiber::msg_cast<send_packet_msg_t>(msg)) {
      if (send->packet) writer.send(*send->packet);
    } else if (auto changed = tqnet::packet_from<service_packet_07_t>(msg, &socket)) {
      // The other clients that read the changed files, and the service
      // when they are its own, read them again.
      core.broadcast_user_settings_update(peer.user_id, changed->value, fiber::current());
    } else if (auto* update = fiber::msg_cast<settings_update_msg_t>(msg)) {
      writer.send(service_packet_07_t(update->location));
    } else if (auto* state = fiber::msg_cast<tqnet::connect_state_changed_msg_t>(msg)) {
      writer.send(relay_address_list_packet_t(state->state));
    }
  }
}

// The link's first packet within the deadline; empty when it sent nothing
// (`timed_out`) or the service quits.
fiber::msg_ref_t first_packet(std::uint32_t deadline_ms, bool& timed_out) {
  fiber::timer_t timer;
  timer.start(deadline_ms);
  fiber::msg_ref_t first;
  timed_out = fiber::wait_for(
                  [&](const fiber::msg_ref_t& msg) {
                    first = msg;
                    return fiber::step_t::done;
                  },
                  &timer) == fiber::wait_end_t::timeout;
  return first;
}

void run_ipc_connection(service_core_t& core, std::uint32_t silent_uid) {
  base::logger_t& log = core.logger();
  struct silent_t {
    service_core_t& core;
    std::uint32_t uid;
    void end() {
      if (uid != no_silent_uid) core.end_silent_link(uid);
      uid = no_silent_uid;
    }
    ~silent_t() { end(); }
  } silent{core, silent_uid};
  quiver::runtime_scope_t rpc(1);
  log.debug("IPC connection fiber started");
  try {
    ipc_socket_t socket;
    framed_packet_writer_t writer(&socket, true);
    accept_packet<client_properties_packet_t>(writer, socket);
    accept_packet<connect_request_packet_t>(writer, socket);
    accept_packet<backend_process_packet_t>(writer, socket);
    accept_packet<service_packet_07_t>(writer, socket);
    socket.accept(*core.ipc_namespace(), *core.ipc_listener());

    // The user is the kernel's; an entry of the table that names another
    // user for the peer's pid is somebody else's writing.
    const std::optional<ipc_process_info_t> described =
        describe_link_peer(*core.ipc_namespace(), socket);
    if (!described) {
      log.error("IPC peer %u is registered under another user; link dropped", socket.peer().pid);
      return;
    }
    const ipc_process_info_t& peer = *described;
    if (peer.role == ipc_role_none) {
      log.error("IPC peer %u is not registered; link dropped", socket.peer().pid);
      return;
    }
    log.info("IPC link from %s", peer.text.c_str());
    bool timed_out = false;
    const fiber::msg_ref_t first = first_packet(core.options().ipc_first_packet_ms, timed_out);
    silent.end();
    if (!first) {
      if (timed_out) {
        log.warning("IPC link from %s sent nothing in %u ms; closed", peer.text.c_str(),
                    core.options().ipc_first_packet_ms);
      }
      return;
    }

    if (auto properties = tqnet::packet_from<client_properties_packet_t>(first, &socket)) {
      const bool accept = is_accept_process(*properties, peer);
      // One accept-support process per user, whatever its flags: the mark
      // is no way to a second ordinary frontend.
      if (accept || (properties->flags & client_properties_packet_t::flag_single_instance) != 0) {
        if (ipc_connection_entry_t* running = running_instance(core, peer, accept)) {
          log.info("A %s%s of user %u runs already; the new one is refused", role_name(peer.role),
                   accept ? " for a support request" : "", peer.user_id);
          writer.send(single_instance_packet_t(1));
          if (peer.role == ipc_role_hub) {
            fiber::post(running->fiber.get(),
                        fiber::msg_ref_t(new send_packet_msg_t(
                            service_packet_ref_t(new session_packet_2d_t(2)))));
          }
          flush(socket);
          return;
        }
      }
      if (accept) log.info("%s runs a support request's accept window", peer.text.c_str());
      const accept_link_t listed(core, accept);
      serve_ipc_connection(core, peer, socket, writer);
      log.info("IPC link from %s ended", peer.text.c_str());
      return;
    }
    if (auto request = tqnet::packet_from<connect_request_packet_t>(first, &socket)) {
      run_outgoing_request(core, socket, writer, *request);
      flush(socket);
      log.info("Outgoing request of %s ended", peer.text.c_str());
      return;
    }
    log.error("First packet of %s is %s, not client properties or a session request; dropped",
              peer.text.c_str(), fiber::msg_t::name_of(first).c_str());
  } catch (const tqnet::socket_exception_t& failure) {
    log.error("IPC link failed: %s", failure.what());
  }
}

}  // namespace app
