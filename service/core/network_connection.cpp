#include "service/core/network_connection.h"

#include "base/error/result.h"
#include "base/wire/packet_registry.h"
#include "fiber/timer.h"
#include "fiber/wait.h"
#include "net/framing/socket_exception.h"
#include "net/packet_msg.h"
#include "protocol/peer/auth_packets.h"
#include "relay/socket/nyx_socket.h"
#include "relay/vconn/send_buffer.h"
#include "rpc/net/service/service_handle.h"
#include "service/core/admission.h"

namespace app {

namespace {

using endpoint_t = tqnet::packet_endpoint_t;

// Removes the host from the core's list however the run ends.
class listed_t {
 public:
  listed_t(std::list<session_entry_t*>* sessions, session_entry_t& host)
      : sessions_(sessions), host_(host) {
    if (sessions_ != nullptr) sessions_->push_back(&host_);
  }
  ~listed_t() { unlist(); }
  void unlist() {
    if (sessions_ != nullptr) sessions_->remove(&host_);
    sessions_ = nullptr;
  }
  listed_t(const listed_t&) = delete;
  listed_t& operator=(const listed_t&) = delete;

 private:
  std::list<session_entry_t*>* sessions_;
  session_entry_t& host_;
};

// The first message of the connection: a packet from the buffer, or the
// end of the link; empty when nothing came in time.
fiber::msg_ref_t first_message(tqnet::nyx_socket_t& socket, tqnet::send_buffer_t& buffer,
                               std::uint32_t deadline_ms) {
  fiber::timer_t timer;
  timer.start(deadline_ms);
  fiber::msg_ref_t first;
  fiber::wait_for(
      [&](const fiber::msg_ref_t& msg) {
        auto* packet = fiber::msg_cast<tqnet::received_msg_t>(msg);
        if (packet != nullptr && packet->source == &buffer) {
          first = msg;
          return fiber::step_t::done;
        }
        if (tqnet::endpoint_event<endpoint_t::close_msg_t>(&socket, msg) ||
            tqnet::endpoint_event<tqnet::nyx_socket_t::error_msg_t>(&socket, msg)) {
          first = msg;
          return fiber::step_t::done;
        }
        // Connect and send notices of the socket itself.
        if (tqnet::endpoint_event<tqnet::endpoint_msg_t>(&socket, msg)) {
          return fiber::step_t::handled;
        }
        return fiber::step_t::set_aside;
      },
      &timer);
  return first;
}

void answer_refusal(tqnet::nyx_socket_t& socket, tqnet::send_buffer_t& buffer,
                    const admission_refusal_t& refusal) {
  socket.send_control(0, &refusal.control_code);
  buffer.push_packet(session_packet_02_b_t(result_t::from_desk_rt_code(refusal.reason)), 3, 0);
}

// Lets the answers leave before the link closes (bounded).
void flush(tqnet::nyx_socket_t& socket, tqnet::send_buffer_t& buffer, std::uint32_t limit_ms) {
  buffer.drain();
  for (std::uint32_t waited = 0; waited < limit_ms && socket.pending_chunk_count() > 0;
       waited += 10) {
    // A quit ends the wait: no timer fires once the scheduler shuts down.
    if (!fiber::sleep(10)) return;
  }
}

}  // namespace

backoff_peer_t backoff_peer_of(const tqnet::nyx_socket_t& socket) {
  const std::uint32_t id = socket.peer_info().client_id;
  if (id != 0) return backoff_peer_t::of(id, base::string_t());
  return backoff_peer_t::of(0, const_cast<tqnet::nyx_socket_t&>(socket).peer_ip_text());
}

void run_network_connection(network_connection_env_t& env) {
  base::logger_t& log = *env.log;
  log.debug("Network connection fiber started");
  try {
    const tqnet::nyx_socket_ref_t socket(new tqnet::nyx_socket_t(env.source, tqnet::framing_none));
    // Declared after the socket, so it goes first: it writes into it.
    const tqnet::send_buffer_ref_t buffer(new tqnet::send_buffer_t(socket.get(), true));
    buffer->add_packet_type(static_cast<std::uint8_t>(session_request_packet_t::header_word >> 8),
                            base::prot::make_packet_factory<session_request_packet_t>(),
                            &tqnet::make_packet_msg<session_request_packet_t>, false);
    quiver_impl::tqnet_service_handle_t::register_handshake_packet(*buffer);
    socket->set_receiving(true);
    socket->set_framing_mode(tqnet::framing_varint);
    if (env.listener == nullptr || !socket->start_accept(*env.listener)) {
      log.error("No pending network connection to accept");
      return;
    }

    const fiber::msg_ref_t first = first_message(*socket, *buffer, env.first_message_ms);
    const tqnet::peer_info_t peer = socket->peer_info();
    if (!first) {
      log.warning("Connection of %u sent nothing in %u ms; closed", peer.client_id,
                  env.first_message_ms);
      return;
    }
    const auto request = tqnet::packet_from<session_request_packet_t>(first, buffer.get());
    if (!request) {
      if (env.rpc == nullptr || !env.rpc->hand_over(first, socket, buffer)) {
        log.warning("First message of %u is %s; dropped", peer.client_id,
                    fiber::msg_t::name_of(first).c_str());
      }
      log.info("Network connection of %u ended", peer.client_id);
      return;
    }

    admission_inputs_t inputs;
    inputs.provider = env.provider;
    inputs.sessions = env.sessions;
    inputs.backoff = env.backoff;
    inputs.request = request.get();
    inputs.client_id = peer.client_id;
    inputs.alias = peer.client_id != 0 ? peer.alias : base::string_t();
    inputs.backoff_peer = backoff_peer_of(*socket);
    const admission_result_t checked = check_admission(inputs, log);
    if (!checked.admitted) {
      answer_refusal(*socket, *buffer, checked.refusal);
      flush(*socket, *buffer, env.flush_ms);
      return;
    }

    const bool support = (request->request_flags & session_request_packet_t::request_support) != 0;
    session_entry_t host;
    host.session_kind = static_cast<std::uint32_t>(request->session_kind);
    host.request_flags = request->request_flags;
    std::uint32_t outcome = incoming_outcome_none;
    {
      listed_t listed(env.sessions, host);
      admitted_request_t session;
      session.socket = socket;
      session.buffer = buffer;
      session.request = request.get();
      session.version = checked.version;
      session.per_user = env.per_user;
      session.peer = peer;
      session.support_permitted = support && peer.client_id != 0 && env.support_permitted &&
                                  env.support_permitted(request->request_id, peer.client_id);
      if (env.run_incoming) outcome = env.run_incoming(host, session);
      if (env.backoff != nullptr) env.backoff->record_outcome(inputs.backoff_peer, outcome);
      flush(*socket, *buffer, env.flush_ms);
      listed.unlist();
      if (env.session_closed) env.session_closed(host);
    }
    log.info("Incoming session of %u ended with outcome %u", peer.client_id, outcome);
  } catch (const tqnet::socket_exception_t& failure) {
    log.error("Network connection failed: %s", failure.what());
  }
}

}  // namespace app
