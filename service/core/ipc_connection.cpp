/*
 * Runs one IPC link from accept to close on its own fiber. The link passes through fixed stages:
 * packet types are registered, the socket is accepted, the peer is matched with the namespace's
 * table, and one first packet is awaited. That packet decides the rest: client properties lead to
 * env.serve, a session request to env.run_request, and other packets end the link. A second
 * instance of a single-instance client is refused before it is served. The user's silent-link
 * count is held from the start until the wait for the first packet is over, or until an earlier
 * exit.
 */
#include "service/core/ipc_connection.h"

#include "app/ipc/framed_packet_writer.h"
#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_role.h"
#include "app/ipc/ipc_socket.h"
#include "base/wire/packet_registry.h"
#include "fiber/timer.h"
#include "fiber/wait.h"
#include "net/framing/socket_exception.h"
#include "net/packet_msg.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/service_packets.h"
#include "protocol/session/setup_packets.h"
#include "rpc/core/runtime.h"
#include "service/core/ipc_registry.h"
#include "service/core/service_messages.h"

namespace app {

namespace {

template <class P>
void accept_packet(framed_packet_writer_t& writer, ipc_socket_t& socket) {
  // The id is the second-lowest byte of the header word: 0x1234 gives 0x12.
  const std::uint8_t id = static_cast<std::uint8_t>(P::header_word >> 8);
  writer.registry().add_factory(id, base::prot::make_packet_factory<P>());
  // The handler keeps a reference to the socket and stamps its address on each message as the
  // source. run_ipc_connection() passes the same address to packet_from(), so the socket has to
  // outlive the writer.
  writer.set_handler(id, [&socket](framed_packet_writer_t&, const tqnet::packet_ref_t& packet) {
    return tqnet::make_packet_msg<P>(&socket, packet, 0, 0);
  });
}

// Used for log text only; a role without a case is logged as "unknown".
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

// A frontend (by the namespace's role for the kernel's pid and uid) that
// says it runs one support request's accept window. Its user may run one
// beside the ordinary frontend; another role saying so is not heard.
bool is_accept_process(const client_properties_packet_t& properties,
                       const ipc_process_info_t& peer) {
  if (peer.role != ipc_role_frontend) return false;
  const base::string_t* mode = properties.entries.find(client_properties_packet_t::mode_key);
  // Without a mode entry the client counts as an ordinary frontend.
  return mode != nullptr && *mode == client_properties_packet_t::mode_accept_support;
}

// Lets the last answer leave before the link closes (bounded).
void flush(ipc_socket_t& socket) {
  // At most 200 sleeps of 10 ms, so a peer that stops reading holds the fiber for about two
  // seconds.
  for (int i = 0; i < 200 && socket.pending_bytes() > 0; ++i)
    if (!fiber::sleep(10)) return;  // a quit: the scheduler fires no more timers
}

}  // namespace

// The link's first packet within the deadline; empty when it sent nothing
// (`timed_out`) or the service quits.
fiber::msg_ref_t first_packet(std::uint32_t deadline_ms, bool& timed_out) {
  fiber::timer_t timer;
  timer.start(deadline_ms);
  fiber::msg_ref_t first;
  timed_out = fiber::wait_for(
                  [&](const fiber::msg_ref_t& msg) {
                    // The first message handed to this wait ends it, whatever its type; the caller
                    // sorts out what it is.
                    first = msg;
                    return fiber::step_t::done;
                  },
                  &timer) == fiber::wait_end_t::timeout;
  return first;
}

void run_ipc_connection(const ipc_link_env_t& env, std::uint32_t silent_uid) {
  base::logger_t& log = *env.log;
  ipc_registry_t& registry = *env.registry;
  // Gives the count back exactly once. end() resets uid, so the destructor does nothing after an
  // explicit call, yet still covers each early return and a throw.
  struct silent_t {
    ipc_registry_t& registry;
    std::uint32_t uid;
    void end() {
      if (uid != no_silent_uid) registry.end_silent_link(uid);
      uid = no_silent_uid;
    }
    ~silent_t() { end(); }
  } silent{registry, silent_uid};
  quiver::runtime_scope_t rpc(1);
  log.debug("IPC connection fiber started");
  try {
    ipc_socket_t socket;
    framed_packet_writer_t writer(&socket, true);
    // Registered before the accept, so the writer knows these types when the link's first bytes
    // arrive. Only the first two are valid as a first packet; the others are for the writer that
    // serve() goes on using.
    accept_packet<client_properties_packet_t>(writer, socket);
    accept_packet<connect_request_packet_t>(writer, socket);
    accept_packet<backend_process_packet_t>(writer, socket);
    accept_packet<service_packet_07_t>(writer, socket);
    socket.accept(*env.ns, *env.listener);

    // The user is the kernel's; an entry of the table that names another
    // user for the peer's pid is somebody else's writing.
    const std::optional<ipc_process_info_t> described = describe_link_peer(*env.ns, socket);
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
    const fiber::msg_ref_t first = first_packet(env.first_packet_ms, timed_out);
    // Given back here and not at the end of the function: serve() lasts as long as the link, and a
    // client that has spoken would otherwise use up its user's allowance all that time.
    silent.end();
    if (!first) {
      // An empty message without a timeout means the service quits, which deserves no warning.
      if (timed_out) {
        log.warning("IPC link from %s sent nothing in %u ms; closed", peer.text.c_str(),
                    env.first_packet_ms);
      }
      return;
    }

    if (auto properties = tqnet::packet_from<client_properties_packet_t>(first, &socket)) {
      const bool accept = is_accept_process(*properties, peer);
      // One accept-support process per user, whatever its flags: the mark
      // is no way to a second ordinary frontend.
      if (accept || (properties->flags & client_properties_packet_t::flag_single_instance) != 0) {
        // Asked with the accept mark, so the two kinds of frontend don't block each other: while
        // user 501 runs an ordinary frontend, a first support window of 501 passes and a second
        // one is refused.
        if (ipc_connection_entry_t* running = registry.running_instance(
                static_cast<std::int32_t>(peer.role), peer.user_id, accept)) {
          log.info("A %s%s of user %u runs already; the new one is refused", role_name(peer.role),
                   accept ? " for a support request" : "", peer.user_id);
          writer.send(single_instance_packet_t(1));
          // For a hub the running instance is told as well, through its own fiber, as that fiber
          // serves the other link.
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
      // Marks this fiber before serve() starts and unmarks it on return or throw, so
      // running_instance() can tell this link from an ordinary frontend's for as long as it is
      // served. Does nothing when accept is false.
      const accept_link_t listed(registry, accept);
      env.serve(peer, socket, writer);
      log.info("IPC link from %s ended", peer.text.c_str());
      return;
    }
    // A session request skips the single-instance check and is never marked as an accept link. The
    // flush gives its last answer time to leave before the socket is destroyed.
    if (auto request = tqnet::packet_from<connect_request_packet_t>(first, &socket)) {
      env.run_request(socket, writer, *request);
      flush(socket);
      log.info("Outgoing request of %s ended", peer.text.c_str());
      return;
    }
    log.error("First packet of %s is %s, not client properties or a session request; dropped",
              peer.text.c_str(), fiber::msg_t::name_of(first).c_str());
  } catch (const tqnet::socket_exception_t& failure) {
    // A socket failure at any stage ends this link only; the writer and socket are already unwound
    // here, and the silent count follows when the function returns.
    log.error("IPC link failed: %s", failure.what());
  }
}

}  // namespace app
