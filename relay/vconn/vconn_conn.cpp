#include "relay/vconn/vconn_conn.h"

#include "fiber/timer.h"
#include "fiber/wait.h"
#include "relay/vconn/client_conn.h"

namespace tqnet {

vconn_conn_t::vconn_conn_t(vconn_routing_t* manager, i_punch_listening_t* listening,
                           const tls_context_ref_t& context)
    : packet_conn_t(manager),
      vconn_logger_("vconn_conn"),
      tls_context_(context),
      listening_(listening) {}

vconn_conn_t::~vconn_conn_t() {
  release_punch_listeners();
  pending_.clear();
}

void vconn_conn_t::set_relay_address(const net_address_t& address) {
  public_address_ = address;
  vconn_logger_.info("the relay sees this client at %s", address.to_string().c_str());
}

ip_endpoint_list_t vconn_conn_t::own_candidates() {
  if (!listening_) return ip_endpoint_list_t();
  return listening_->local_punch_candidates(public_address_, local_address());
}

result_t vconn_conn_t::open_vconn(std::uint32_t target, std::uint16_t local_id,
                                  std::uint16_t& remote_id, ip_endpoint_list_t& candidates,
                                  std::uint8_t flags, const base::auto_blob_t& attachment,
                                  std::uint8_t& reply_flags, std::uint64_t& value,
                                  feature_word_t& features) {
  value = 0;
  features = feature_word_t();
  base::auto_acquire_t<vconn_open_packet_t> request(
      new vconn_open_packet_t(connection_flags_t(flags), target, local_id, ip_endpoint_list_t()));
  base::auto_acquire_t<vconn_open_reply_packet_t> reply;
  const result_t result =
      client_conn_t::send_open_request(*this, request, reply, attachment, open_timeout_ms);
  if (result_is_success(result) && reply) {
    remote_id = reply->number;
    candidates = reply->endpoints;
    reply_flags = reply->flags.value();
    value = reply->first_word;
    features = reply->features;
  }
  return result;
}

void vconn_conn_t::prepare_request(const packet_ref_t& request) {
  auto open = packet_from_ref<vconn_open_packet_t>(request);
  if (!open) return;
  // The candidates of the link that actually carries the request.
  if (open->flags.has(connection_flags_t::direct)) open->endpoints = own_candidates();
  note_open_written(*open);
}

// On the actor, just before the open is queued behind what is queued already.
void vconn_conn_t::note_open_written(const vconn_open_packet_t& open) {
  drop_expired_opens();
  opens_sent_.push_back(
      open_sent_t{open.request_id, open.value, base::deadline_t::starting_now(open_timeout_ms)});
  // An accept of the target's offer leaves the table as it is queued.
  const std::uint32_t target = open.value;
  if (pending_.any([target](const vconn_request_packet_t& offer) { return offer.value == target; }))
    report_crossed(target);
}

void vconn_conn_t::drop_expired_opens() {
  for (auto it = opens_sent_.begin(); it != opens_sent_.end();) {
    auto current = it;
    ++it;
    if (current->expires.passed()) opens_sent_.erase(current);
  }
}

bool vconn_conn_t::open_outstanding(std::uint32_t target) {
  drop_expired_opens();
  for (const open_sent_t& sent : opens_sent_)
    if (sent.target == target) return true;
  return false;
}

void vconn_conn_t::report_crossed(std::uint32_t peer_id) {
  vconn_logger_.info("opens with %u crossed", peer_id);
  if (vconn_routing_t* routing = connection_manager()) routing->on_crossed_opens(peer_id);
}

bool vconn_conn_t::pending_candidates(std::uint32_t request_id, ip_endpoint_list_t& candidates) {
  auto request = pending_.find(request_id);
  if (!request) return false;
  candidates = request->endpoints;
  return true;
}

result_t vconn_conn_t::accept_vconn(std::uint32_t request_id, std::uint16_t local_id,
                                    const base::auto_blob_t& attachment, std::uint16_t& remote_id,
                                    std::uint8_t& request_flags, std::uint64_t& value,
                                    feature_word_t& features) {
  value = 0;
  features = feature_word_t();
  auto request = pending_.take(request_id);
  if (!request) {
    vconn_logger_.warning("no open request %u to accept", request_id);
    return result_t::from_result_code(result_invalid_state);
  }
  remote_id = request->number;
  request_flags = request->flags.value();
  value = request->first_word;
  features = request->features;
  ip_endpoint_list_t candidates;
  if (request->flags.has(connection_flags_t::direct)) candidates = own_candidates();
  base::auto_acquire_t<vconn_accept_packet_t> answer(
      new vconn_accept_packet_t(request_id, local_id, std::move(candidates)));
  // A caller that is not told would wait for a virtual connection the
  // relay never heard of.
  if (!send_packet(packet_ref_t(answer), attachment)) {
    vconn_logger_.warning("answer to open request %u not sent: not connected", request_id);
    return state() == state_closed ? close_result()
                                   : result_t::from_result_code(result_invalid_state);
  }
  return result_t::from_result_code(result_success);
}

void vconn_conn_t::close_vconn(std::uint16_t local_id) {
  send_packet(packet_ref_t(new vconn_close_packet_t(local_id)));
}

void vconn_conn_t::send_keepalive(std::uint16_t local_id) {
  send_packet(packet_ref_t(new vconn_keepalive_packet_t(local_id)));
}

void vconn_conn_t::send_vconn_packet(const base::auto_acquire_t<packet_0f_t>& packet,
                                     const base::auto_blob_t& attachment) {
  packet->version = relay_version_;
  send_packet(packet_ref_t(packet), attachment);
}

bool vconn_conn_t::send_blob(std::uint16_t local_id, std::uint16_t, const base::auto_blob_t& blob) {
  return send_tagged_blob(local_id, blob);
}

bool vconn_conn_t::send_pieces(std::uint16_t local_id, std::uint16_t, const byte_piece_t* pieces,
                               std::uint32_t count) {
  return send_tagged_pieces(local_id, pieces, count);
}

net_address_t vconn_conn_t::local_address() {
  tcp_socket_t* socket = get_socket();
  base::ip_address_t ip;
  std::uint16_t port = 0;
  if (!socket || !socket->local_address(ip, port)) {
    vconn_logger_.warning("the relay link's local address is unknown");
    return net_address_t();
  }
  const net_address_t address(ip, port);
  vconn_logger_.info("relay link from %s", address.to_string().c_str());
  return address;
}

void vconn_conn_t::release_punch_listeners() {
  tcp_socket_ref_t v4 = ipv4_listener_;
  ipv4_listener_.reset();
  v4.reset();
  tcp_socket_ref_t v6 = ipv6_listener_;
  ipv6_listener_.reset();
  v6.reset();
}

void vconn_conn_t::on_disconnected(const result_t& result, bool final) {
  packet_conn_t::on_disconnected(result, final);
  opens_sent_.clear();
  release_punch_listeners();
}

std::uint16_t vconn_conn_t::open_punch_listeners() {
  if (!listening_ || !listening_->is_listening_enabled()) {
    vconn_logger_.info("listening is off: no punch listeners");
    return 0;
  }
  tcp_socket_t* link = get_socket();
  if (!link) {
    vconn_logger_.warning("no relay link socket for punch listeners");
    return 0;
  }
  base::ip_address_t ip;
  std::uint16_t port = 0;
  for (const tcp_socket_ref_t* existing : {&ipv4_listener_, &ipv6_listener_}) {
    if (*existing) return (*existing)->local_address(ip, port) ? port : 0;
  }
  if (!link->local_address(ip, port)) return 0;
  bool opened = false;
  for (std::uint32_t family : {1u, 2u}) {
    tcp_socket_ref_t listener(new tcp_socket_t);
    listener->set_reuse_address(true);
    const result_t result = listener->listen(family, port);
    if (!result_is_success(result)) {
      vconn_logger_.warning("punch listener (%s) on port %u: %s", family == 1 ? "IPv4" : "IPv6",
                            port, result_to_string(result).c_str());
      continue;
    }
    vconn_logger_.info("punch listener (%s) on port %u", family == 1 ? "IPv4" : "IPv6", port);
    (family == 1 ? ipv4_listener_ : ipv6_listener_) = listener;
    opened = true;
  }
  return opened ? port : 0;
}

void vconn_conn_t::take_punch_connection(tcp_socket_t& listener) {
  tcp_socket_ref_t accepted(new tcp_socket_t);
  const result_t result = accepted->accept(listener);
  if (!result_is_success(result)) {
    vconn_logger_.error("punch accept failed: %s", result_to_string(result).c_str());
    return;
  }
  if (listening_)
    listening_->on_punch_accepted(accepted);
  else
    vconn_logger_.error("punched connection dropped: nobody takes it");
}

std::uint16_t vconn_conn_t::request_punch_port() {
  fiber::fiber_t* actor = actor_fiber();
  if (!actor) return 0;
  fiber::fiber_ref_t self(fiber::current());
  fiber::post(actor, fiber::msg_ref_t(new punch_req_msg_t(self)));
  fiber::timer_t timer;
  timer.start(punch_port_timeout_);
  std::uint16_t port = 0;
  fiber::wait_for(
      [&](const fiber::msg_ref_t& msg) {
        auto* answer = fiber::msg_cast<punch_rsp_msg_t>(msg);
        if (!answer) return fiber::step_t::set_aside;
        port = answer->port;
        return fiber::step_t::done;
      },
      &timer);
  return port;
}

bool vconn_conn_t::handle_message(const fiber::msg_ref_t& msg) {
  packet_channel_t* own_channel = channel();
  if (!own_channel) return false;
  if (auto* asked = fiber::msg_cast<punch_req_msg_t>(msg)) {
    const std::uint16_t port = open_punch_listeners();
    fiber::post(asked->requester.get(), fiber::msg_ref_t(new punch_rsp_msg_t(port)));
    return true;
  }
  if (auto request = packet_from<vconn_request_packet_t>(msg, own_channel)) {
    vconn_routing_t* routing = connection_manager();
    fiber::fiber_ref_t listener = routing ? routing->incoming_listener() : fiber::fiber_ref_t();
    if (!listener) {
      vconn_logger_.error("open request %u dropped: nobody listens", request->request_id);
      return true;
    }
    pending_.store(request->request_id, request);
    if (request->value != 0 && open_outstanding(request->value)) report_crossed(request->value);
    fiber::post(listener.get(), fiber::msg_ref_t(new vconn_accept_msg_t(this, request->request_id,
                                                                        request->value)));
    return true;
  }
  if (auto closed = packet_from<vconn_closed_packet_t>(msg, own_channel)) {
    vconn_routing_t* routing = connection_manager();
    fiber::fiber_ref_t owner =
        routing ? routing->find_tag_receiver(closed->value) : fiber::fiber_ref_t();
    if (owner)
      fiber::post(owner.get(),
                  fiber::msg_ref_t(new vconn_close_msg_t(this, closed->value, closed->result)));
    else
      vconn_logger_.error("close notice for %u, which nobody owns",
                          static_cast<unsigned>(closed->value));
    return true;
  }
  if (auto reply = packet_from<vconn_open_reply_packet_t>(msg, own_channel)) {
    for (auto it = opens_sent_.begin(); it != opens_sent_.end(); ++it) {
      if (it->request_id == reply->request_id) {
        opens_sent_.erase(it);
        break;
      }
    }
    on_reply(reply);
    return true;
  }
  for (const tcp_socket_ref_t* listener : {&ipv4_listener_, &ipv6_listener_}) {
    if (*listener && stream_event<tcp_socket_t::accept_msg_t>(listener->get(), msg)) {
      vconn_logger_.info("punch listener has a connection");
      tcp_socket_ref_t held = *listener;
      take_punch_connection(*held);
      return true;
    }
  }
  return packet_conn_t::handle_message(msg);
}

}  // namespace tqnet
