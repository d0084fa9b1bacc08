#include "relay/socket/nyx_socket.h"

#include <algorithm>
#include <cstring>

#include "fiber/scheduler.h"
#include "net/tcp_socket.h"

namespace tqnet {

namespace {

result_t code(result_code_t value) { return result_t::from_result_code(value); }

base::auto_blob_t marker_chunk(std::uint8_t marker) { return base::auto_blob_t(&marker, 1); }

}  // namespace

nyx_socket_t::nyx_socket_t(i_nyx_conn_source_t* connections, std::uint8_t mode)
    : packet_endpoint_t(mode, true), log_("nyx_socket"), connections_(connections) {}

nyx_socket_t::~nyx_socket_t() {
  if (worker_) {
    worker_->join();
    worker_.reset();
  }
}

// --- life -------------------------------------------------------------------

void nyx_socket_t::spawn_worker() {
  state_ = state_listening;
  worker_ = fiber::spawn(scheduler(), [this] { listen(); });
}

bool nyx_socket_t::start_accept(nyx_socket_t& listening) {
  if (listening.accept_queue_.count() == 0) {
    log_.error("no incoming request to accept");
    return false;
  }
  accept_request_t request = listening.accept_queue_.front();
  listening.accept_queue_.pop_front();
  state_ = state_accepting;
  worker_ = fiber::spawn(
      scheduler(), [this, request] { accept_actor(request); }, "nyx_socket_accept");
  return true;
}

void nyx_socket_t::connect(const net_address_t& address, const base::auto_blob_t& payload,
                           std::uint8_t flags) {
  state_ = state_connecting;
  connect_address_ = address;
  connect_payload_ = payload;
  connect_flags_ = flags;
  worker_ = fiber::spawn(
      scheduler(), [this] { connect_actor(); }, "nyx_socket_connect");
}

void nyx_socket_t::join_worker() {
  if (worker_) worker_->join();
  state_ = state_finished;
}

void nyx_socket_t::set_keepalive(bool on) {
  keepalive_ = on;
  log_.info("keep-alive %s", on ? "enabled" : "disabled");
}

// --- accessors --------------------------------------------------------------

std::uint8_t nyx_socket_t::route_kind() const {
  if (!active_) return route_none;
  if (active_ == relay_conn()) return route_relay;
  if (active_ == direct_conn()) return route_direct;
  return route_none;
}

bool nyx_socket_t::is_peer_local() { return active_ && active_->is_peer_address_private(); }

base::string_t nyx_socket_t::peer_ip_text() {
  tcp_socket_t* socket = active_ ? active_->get_socket() : nullptr;
  base::ip_address_t address;
  std::uint16_t port = 0;
  if (socket == nullptr || !socket->remote_address(address, port)) return base::string_t();
  return address.to_string();
}

base::string_t nyx_socket_t::cipher_description() {
  return active_ ? active_->cipher_description() : base::string_t();
}

// --- control packets on the tunnel ------------------------------------------

void nyx_socket_t::send_control(std::uint32_t kind, const std::uint32_t* value) {
  base::auto_acquire_t<packet_0f_t> packet(
      new packet_0f_t(static_cast<std::uint16_t>(2 * kind + 4), value ? *value : 0));
  send_relay_packet(packet, base::auto_blob_t());
}

void nyx_socket_t::send_relay_packet(const base::auto_acquire_t<packet_0f_t>& packet,
                                     const base::auto_blob_t& attachment) {
  if (!relay_) return;
  packet->channel = local_id_;
  relay_->send_vconn_packet(packet, attachment);
}

// --- byte path --------------------------------------------------------------

std::uint32_t nyx_socket_t::write(const void* bytes, std::uint32_t length) {
  return write_frame(nullptr, 0, bytes, length);
}

std::uint32_t nyx_socket_t::write_frame(const void* prefix, std::uint32_t prefix_length,
                                        const void* payload, std::uint32_t length) {
  if (failed_) return 0;
  const std::uint8_t* head = static_cast<const std::uint8_t*>(prefix);
  const std::uint8_t* body = static_cast<const std::uint8_t*>(payload);
  const bool hold = !active_ || switching_;
  // Held bytes are bounded: the endpoint keeps the rest in its own buffer
  // and the owner hears a send notification once the queue has drained.
  if (hold && pending_bytes_ >= pending_limit) {
    write_refused_ = true;
    return 0;
  }
  // The two pieces are cut as one run of bytes: the chunks are those of
  // write() over the two joined.
  const std::uint32_t total = prefix_length + length;
  static constexpr std::uint8_t data_marker = marker_data;
  std::uint32_t taken = 0;
  while (taken < total) {
    const std::uint32_t n = std::min(total - taken, max_chunk_data);
    // The marker, then the chunk's share of the prefix and of the payload.
    byte_piece_t pieces[3] = {{&data_marker, 1}};
    std::uint32_t count = 1;
    std::uint32_t at = taken;
    if (at < prefix_length) {
      const std::uint32_t from_head = std::min(n, prefix_length - at);
      pieces[count++] = {head + at, from_head};
      at += from_head;
    }
    if (const std::uint32_t rest = taken + n - at)
      pieces[count++] = {body + (at - prefix_length), rest};
    if (hold) {
      // Held chunks outlive the caller's bytes.
      base::auto_blob_t chunk(n + 1);
      std::uint8_t* into = chunk.data();
      for (std::uint32_t i = 0; i < count; ++i) {
        std::memcpy(into, pieces[i].bytes, pieces[i].length);
        into += pieces[i].length;
      }
      pending_.push_back(chunk);
      pending_bytes_ += n + 1;
    } else if (!send_chunk(pieces, count)) {
      return 0;
    }
    taken += n;
  }
  return total;
}

std::uint32_t nyx_socket_t::read(void* buffer, std::uint32_t length) {
  std::uint8_t* into = static_cast<std::uint8_t*>(buffer);
  std::uint32_t n = std::min(length, received_.size());
  if (n) {
    received_.peek_copy(into, n);
    received_.consume(n);
  }
  // Then straight from the chunk being received.
  const std::uint32_t left = arriving_.size() - arriving_at_;
  const std::uint32_t more = std::min(length - n, left);
  if (more) {
    std::memcpy(into + n, arriving_.data() + arriving_at_, more);
    arriving_at_ += more;
    n += more;
  }
  return n;
}

void nyx_socket_t::request_send_notification() {
  if (!worker_) return;
  // A link that takes more now would answer through its actor and the
  // worker with just this notice: the owner hears it at once instead.
  if (active_ && !switching_ && !failed_ && !worker_->has_messages() && active_->writable_now()) {
    post_to_owner(fiber::msg_ref_t(new send_ntf_msg_t(this)));
    return;
  }
  fiber::post(worker_.get(), fiber::msg_ref_t(new request_send_msg_t));
}

void nyx_socket_t::set_send_limit(std::uint32_t bytes) {
  if (!active_) return;
  // Only ever raised: a small fixed buffer makes bulk sends wait for the
  // peer's delayed ACKs, and the kernel's own sizing has no such stall.
  if (tcp_socket_t* socket = active_->get_socket()) socket->raise_send_buffer_size(bytes);
}

bool nyx_socket_t::send_chunk(const base::auto_blob_t& chunk) {
  const byte_piece_t whole = {chunk.data(), chunk.size()};
  return send_chunk(&whole, 1, &chunk);
}

bool nyx_socket_t::send_chunk(const byte_piece_t* pieces, std::uint32_t count,
                              const base::auto_blob_t* chunk) {
  if (!active_) {
    log_.error("chunk dropped: no active connection");
    return false;
  }
  if (chunk ? active_->send_blob(local_id_, remote_id_, *chunk)
            : active_->send_pieces(local_id_, remote_id_, pieces, count))
    return true;
  // Never report a write as done whose bytes went nowhere.
  log_.error("the active connection refused a chunk; the socket ends");
  fail_route(code(result_closed));
  return false;
}

void nyx_socket_t::fail_route(const result_t& result) {
  if (failed_) return;
  failed_ = true;
  post_closed(result);
}

void nyx_socket_t::flush_pending() {
  log_.info("%u queued chunks go out", pending_.count());
  bool sent_all = true;
  while (pending_.count()) {
    base::auto_blob_t chunk = pending_.front();
    pending_.pop_front();
    if (sent_all && !failed_) sent_all = send_chunk(chunk);
  }
  pending_bytes_ = 0;
  if (write_refused_ && !failed_) {
    write_refused_ = false;
    post_to_owner(fiber::msg_ref_t(new send_ntf_msg_t(this)));
  }
}

bool nyx_socket_t::send_held_behind_marker() {
  if (!switching_ || !marker_route_ || pending_.count() == 0) return false;
  if (marker_route_ != relay_conn() && marker_route_ != direct_conn()) return false;
  log_.info("%u held chunks go out before the close", pending_.count());
  bool sent = true;
  while (pending_.count()) {
    if (sent) sent = marker_route_->send_blob(local_id_, remote_id_, pending_.front());
    pending_.pop_front();
  }
  pending_bytes_ = 0;
  if (!sent) log_.error("held chunks lost: the route refused them");
  return true;
}

void nyx_socket_t::receive_chunk(const base::auto_blob_t& chunk) {
  if (chunk.size() == 0) {
    log_.error("empty chunk dropped");
    return;
  }
  switch (chunk.data()[0]) {
    case marker_data:
      if (received_.size() + chunk.size() - 1 > receive_limit) {
        log_.error("receive buffer full; the route is given up");
        fail_route(code(result_limit_exceeded));
        return;
      }
      // The framing layer reads the chunk where it is; only what it leaves
      // (a frame not complete yet, or receiving off) is kept.
      arriving_ = chunk;
      arriving_at_ = 1;
      resume_input();
      if (arriving_at_ < arriving_.size())
        received_.append(arriving_.data() + arriving_at_, arriving_.size() - arriving_at_);
      arriving_ = base::auto_blob_t();
      arriving_at_ = 0;
      return;
    case marker_switch:
      log_.info("switch marker answered");
      if (!active_)
        log_.error("switch marker without an active connection");
      else
        send_chunk(marker_chunk(marker_switch_ack));
      return;
    case marker_switch_ack:
      log_.info("switch acknowledged");
      switching_ = false;
      marker_route_ = nullptr;
      flush_pending();
      if (reroute_notify_) post_to_owner(fiber::msg_ref_t(new reroute_msg_t(this)));
      return;
    default:
      log_.error("chunk with unknown marker %u dropped", unsigned{chunk.data()[0]});
  }
}

// --- route ------------------------------------------------------------------

void nyx_socket_t::on_connected() {
  const std::uint32_t previous = state_;
  state_ = state_connected;
  if (previous == state_connecting) post_connected();
  flush_pending();
  if (reroute_notify_) post_to_owner(fiber::msg_ref_t(new reroute_msg_t(this)));
}

void nyx_socket_t::switch_to_direct() {
  if (switching_) {
    log_.info("switch already pending");
    active_ = direct_conn();
    return;
  }
  switching_ = true;
  marker_route_ = active_;
  if (active_)
    send_chunk(marker_chunk(marker_switch));
  else
    log_.error("switch marker without an active connection");
  active_ = direct_conn();
  log_.info("now sending on the direct connection");
}

void nyx_socket_t::set_routes_for_test(const vconn_conn_ref_t& relay,
                                       const client_conn_ref_t& direct, bool relay_active,
                                       std::uint16_t local, std::uint16_t remote) {
  worker_ = fiber::fiber_ref_t(fiber::current());
  relay_ = relay;
  direct_ = direct;
  active_ = relay_active ? relay_conn() : direct_conn();
  local_id_ = local;
  remote_id_ = remote;
  if (relay_) relay_->add_listener(fiber::fiber_ref_t(fiber::current()));
  if (direct_) direct_->add_listener(fiber::fiber_ref_t(fiber::current()));
  on_connected();
}

void nyx_socket_t::run(bool connecting) {
  fiber::retry_timer_t timer;
  const bool keepalive = connecting && keepalive_;
  if (keepalive && relay_) {
    relay_->send_keepalive(local_id_);
    timer.start(keepalive_period_);
    log_.debug("keep-alive sent");
  }
  bool quit = true;
  for (;;) {
    fiber::msg_ref_t msg = fiber::receive(true);
    if (!msg) break;
    if (fiber::msg_match<fiber::retry_timer_t::expired_t>(&timer, msg)) {
      if (relay_ && keepalive) {
        relay_->send_keepalive(local_id_);
        log_.debug("keep-alive sent");
        timer.start(keepalive_period_);
      }
    } else if (fiber::msg_cast<request_send_msg_t>(msg)) {
      if (active_)
        active_->request_send_notification();
      else
        log_.error("send notification asked without an active connection");
    } else if (auto* up = fiber::msg_cast<packet_conn_t::connect_msg_t>(msg);
               up && direct_ && up->connection == direct_conn()) {
      log_.info("direct connection up");
      switch_to_direct();
      if (relay_) {
        base::auto_acquire_t<packet_0f_t> control(new packet_0f_t(1, 0));
        control->channel = local_id_;
        relay_->send_vconn_packet(control, base::auto_blob_t());
      }
    } else if (auto* closed = fiber::msg_cast<packet_conn_t::close_msg_t>(msg);
               closed && closed->connection &&
               (closed->connection == direct_conn() || closed->connection == relay_conn())) {
      log_.info("%s connection closed: %s",
                closed->connection == direct_conn() ? "direct" : "relay",
                result_to_string(closed->result).c_str());
      if (active_ == closed->connection) {
        log_.info("the active route is gone");
        post_closed(closed->result);
      }
    } else if (auto* down = fiber::msg_cast<packet_conn_t::disconnect_msg_t>(msg);
               down && relay_ && down->connection == relay_conn()) {
      log_.info("relay connection lost: %s", result_to_string(down->result).c_str());
      if (active_ == down->connection) {
        log_.info("the active route is gone");
        post_closed(down->result);
      }
    } else if (auto* data = fiber::msg_cast<packet_conn_t::recv_msg_t>(msg)) {
      if (data->connection &&
          (data->connection == relay_conn() || data->connection == direct_conn()))
        receive_chunk(data->data);
      else
        log_.warning("chunk from a connection of another socket dropped");
    } else if (fiber::msg_cast<packet_conn_t::send_ntf_msg_t>(msg)) {
      post_to_owner(fiber::msg_ref_t(new send_ntf_msg_t(this)));
    } else if (auto* ended = fiber::msg_cast<vconn_conn_t::vconn_close_msg_t>(msg)) {
      // Only our own tunnel may end the virtual connection.
      if (!relay_ || ended->connection != relay_.get() ||
          (ended->vconn_id != 0 && ended->vconn_id != local_id_)) {
        log_.warning("close notice of another connection ignored");
        continue;
      }
      log_.info("virtual connection closed by the relay: %s",
                result_to_string(ended->result).c_str());
      post_closed(ended->result);
      quit = false;
      break;
    } else if (auto* peer_closed = fiber::msg_cast<client_conn_t::vconn_close_msg_t>(msg);
               peer_closed && direct_ && peer_closed->connection == direct_.get() &&
               peer_closed->vconn_id == local_id_ && active_ == direct_conn()) {
      // On a direct route the peer's close notice is the end of the stream:
      // without it the owner would wait for a link that may stay up.
      log_.info("virtual connection closed by the peer");
      post_closed(result_t::from_result_code(result_closed));
      quit = false;
      break;
    } else if (auto* live = fiber::msg_cast<packet_conn_t::connect_msg_t>(msg);
               live && live->connection &&
               (live->connection == relay_conn() || live->connection == active_ ||
                live->connection == direct_conn())) {
      // A listener added to a link that is up already hears so at once.
      log_.debug("a link of this socket is up");
    } else {
      log_.warning("unexpected message %s dropped", msg->name().c_str());
    }
  }
  if (quit) {
    log_.info("socket asked to end");
    // What the owner wrote while the switch was pending was reported as
    // written: it goes out behind the marker, and the close notice behind it.
    const bool tunnel_ends_stream = send_held_behind_marker() && marker_route_ == relay_conn();
    // A close notice on the direct link could overtake the bytes still on
    // the tunnel; the relay's close then ends the peer's stream.
    if (direct_ && !tunnel_ends_stream) direct_->close_vconn(remote_id_);
    if (relay_) relay_->close_vconn(local_id_);
  }
  release_slots();
  timer.stop();
}

void nyx_socket_t::release_slots() {
  if (direct_) {
    direct_->remove_listener(fiber::fiber_ref_t(fiber::current()), true);
    if (connections_) connections_->release_conn(direct_.get());
    direct_.reset();
  }
  if (relay_) {
    relay_->remove_listener(fiber::fiber_ref_t(fiber::current()), true);
    if (connections_) connections_->release_conn(relay_.get());
    relay_.reset();
  }
  active_ = nullptr;
}

void nyx_socket_t::post_error(const result_t& result) {
  post_to_owner(fiber::msg_ref_t(new error_msg_t(this, result)));
}

}  // namespace tqnet
