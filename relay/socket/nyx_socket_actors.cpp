// The fibers of the combined socket: the listener, the accept and connect
// actors and the choice of route; the run loop is in nyx_socket.cpp.

#include "base/strings/string.h"
#include "base/time/clock.h"
#include "fiber/scheduler.h"
#include "relay/peer/peer_link.h"
#include "relay/socket/nyx_socket.h"

namespace tqnet {

namespace {

result_t code(result_code_t value) { return result_t::from_result_code(value); }

fiber::fiber_ref_t self() { return fiber::fiber_ref_t(fiber::current()); }

// Through NATs that reset a SYN arriving before their own end's SYN left,
// both ends must punch within one direct one-way delay of each other. The
// caller starts when the open reply reaches it, which is one relay path
// (callee to relay to caller) after the accepting end sent its answer, and
// no packet field carries a moment or the caller's delay. The accepting
// end measured its own round trip to the relay with the peer lookup just
// before: taking the caller's leg as long as its own, the caller starts
// that round trip after the answer left, so the accepting end waits as
// long. The varied retry pauses of the puncher cover what the two legs
// differ. A slow lookup (a busy relay) says little about the path: capped.
constexpr std::uint32_t max_punch_delay_ms = 2000;

std::uint32_t punch_delay_ms(bool connecting, std::int64_t lookup_us) {
  if (connecting || lookup_us <= 0) return 0;
  const std::int64_t ms = lookup_us / 1000;
  return ms > max_punch_delay_ms ? max_punch_delay_ms : static_cast<std::uint32_t>(ms);
}

}  // namespace

bool nyx_socket_t::has_local_id() {
  if (local_id_ != vconn_routing_t::no_id) return true;
  log_.error("every virtual-connection id is in use");
  post_error(code(result_limit_exceeded));
  return false;
}

void nyx_socket_t::listen() {
  listener_scope_t scope(connections_->routing());
  if (!scope.claimed()) {
    log_.error("another socket already takes incoming connections");
    post_error(code(result_invalid_state));
    return;
  }
  log_.info("listening for incoming connections");
  for (;;) {
    fiber::msg_ref_t msg = fiber::receive(true);
    if (!msg) break;
    if (auto* relayed = fiber::msg_cast<vconn_conn_t::vconn_accept_msg_t>(msg)) {
      log_.info("incoming connection from %u through the relay", relayed->client_id);
      accept_queue_.push_back(accept_request_t{accept_request_t::kind_relay, nullptr,
                                               relayed->request_id, relayed->client_id});
      post_to_owner(fiber::msg_ref_t(new accept_msg_t(this)));
    } else if (auto* direct = fiber::msg_cast<client_conn_t::vconn_accept_msg_t>(msg)) {
      log_.info("incoming connection on a client connection");
      accept_queue_.push_back(accept_request_t{accept_request_t::kind_client_conn,
                                               direct->connection, direct->request_id, 0});
      post_to_owner(fiber::msg_ref_t(new accept_msg_t(this)));
    }
  }
  log_.info("listener ends");
}

void nyx_socket_t::accept_actor(accept_request_t request) {
  log_.info("accepting request %u", request.request_id);
  connections_->start_listening();
  tag_scope_t tag(connections_->routing());
  local_id_ = tag.tag();
  vconn_value_ = 0;
  if (!has_local_id()) return;
  bool ok = false;
  if (request.kind == accept_request_t::kind_client_conn) {
    ok = accept_direct(request.connection, request.request_id);
  } else if (request.kind == accept_request_t::kind_relay) {
    ok = open_relay(net_address_t(request.peer_client_id), request.request_id, 0,
                    base::auto_blob_t());
  } else {
    log_.error("accept request of unknown kind %u", request.kind);
    post_error(code(result_invalid_state));
  }
  if (!ok) return;
  run(false);
  state_ = state_finished;
  log_.info("accepted socket ends");
}

void nyx_socket_t::connect_actor() {
  const net_address_t address = connect_address_;
  const std::uint8_t flags = connect_flags_;
  const base::auto_blob_t payload = connect_payload_;
  log_.info("connecting to %s", address.to_string().c_str());
  connections_->start_listening();
  tag_scope_t tag(connections_->routing());
  local_id_ = tag.tag();
  vconn_value_ = 0;
  if (!has_local_id()) return;
  bool ok = false;
  switch (address.kind()) {
    case net_address_t::kind_alias:
    case net_address_t::kind_client_id:
      ok = open_relay(address, 0, flags, payload);
      break;
    case net_address_t::kind_ip:
    case net_address_t::kind_host:
      ok = open_direct(address);
      break;
    default:
      log_.error("cannot connect to an address of kind %u", address.kind());
      post_error(code(result_invalid_address));
  }
  if (!ok) return;
  run(true);
  state_ = state_finished;
  log_.info("connected socket ends");
}

bool nyx_socket_t::open_relay(const net_address_t& address, std::uint32_t request_id,
                              std::uint8_t flags, const base::auto_blob_t& attachment) {
  const bool connecting = request_id == 0;
  log_.info("%s %s", connecting ? "Connecting to" : "Accepting from", address.to_string().c_str());
  peer_info_t peer;
  main_relay_conn_ref_t relay = connections_->get_relay_conn();
  if (!relay || relay->state() != packet_conn_t::state_connected) {
    if (relay && relay->state() == packet_conn_t::state_closed &&
        relay->close_result() == result_t::from_category_code(1, 2))
      post_error(relay->close_result());
    log_.error("the relay is not connected");
    post_error(code(result_relay_offline));
    return false;
  }
  const base::stopwatch_t lookup;
  result_t result = relay->request_peer_info(address, peer, attachment, true);
  const std::int64_t lookup_us = lookup.elapsed();
  if (!result_is_success(result)) {
    log_.info("peer lookup failed: %s", result_to_string(result).c_str());
    post_error(result);
    return false;
  }
  log_.info("peer %s", peer.to_string().c_str());
  if (peer.flags & peer_info_t::flag_local) {
    log_.info("the peer runs on this machine");
    return open_direct(net_address_t::host("localhost", connections_->listen_port()), &peer);
  }
  if (connecting && !(peer.flags & peer_info_t::flag_online)) {
    if (peer.flags & peer_info_t::flag_wakeable) {
      log_.info("peer offline, wakeable");
      post_to_owner(fiber::msg_ref_t(
          new offline_msg_t(this, code(result_client_offline_wakeable), peer.client_id)));
    } else {
      log_.info("peer offline");
      post_to_owner(fiber::msg_ref_t(
          new error_offline_msg_t(this, code(result_client_offline), peer.client_id)));
    }
    return false;
  }
  log_.info("tunnel to %s via %s", peer.endpoint.to_string().c_str(),
            peer.relay_group.name.c_str());
  const std::uint8_t vconn_role = connecting ? 0 : 1;
  client_conn_ref_t managed =
      connections_->get_managed_conn(peer.fingerprint, peer.client_id, vconn_role);
  // A punched link plays TLS as the puncher's role says. Dials that cross
  // this one may change it until the exchange below is through.
  const std::uint8_t punch_role = connections_->punch_role(managed.get(), vconn_role);
  net_address_t punch_from = peer.endpoint;
  ip_endpoint_list_t candidates;
  candidates.reserve(5);
  vconn_conn_ref_t tunnel;
  std::uint8_t sent_flags = 0;
  if (connecting) {
    log_.info("opening the virtual connection");
    connections_->expect_punched_peer(peer.endpoint, punch_role, peer.fingerprint);
    tunnel = connections_->get_relay_server_conn(peer.relay_group);
    if (!tunnel) {
      log_.error("no connection to the peer's relay");
      post_error(code(result_relay_offline));
      if (managed) connections_->release_conn(managed.get());
      return false;
    }
    tunnel->add_listener(self());
    connection_flags_ = 0;
    sent_flags = static_cast<std::uint8_t>(flags | (keepalive_ ? 0x20 : 0));
    result = tunnel->open_vconn(peer.client_id, local_id_, remote_id_, candidates, sent_flags,
                                attachment, connection_flags_, vconn_value_, feature_word_);
    if (!result_is_success(result)) {
      log_.info("open failed: %s", result_to_string(result).c_str());
      post_error(result);
      if (managed) connections_->release_conn(managed.get());
      tunnel->remove_listener(self(), true);
      connections_->release_conn(tunnel.get());
      return false;
    }
  } else {
    log_.info("answering the virtual connection");
    tunnel = relay;
    if (!tunnel->pending_candidates(request_id, candidates)) {
      log_.error("request %u is not pending", request_id);
      post_error(code(result_invalid_state));
      if (managed) connections_->release_conn(managed.get());
      return false;
    }
    punch_from = net_address_t();
    for (const ip_endpoint_t& candidate : candidates) {
      if (candidate.kind == ip_endpoint_t::kind_punch) {
        punch_from = net_address_t(candidate.address, candidate.port);
        break;
      }
    }
    connections_->expect_punched_peer(punch_from, punch_role, peer.fingerprint);
    tunnel->add_listener(self());
    connection_flags_ = 0;
    result = tunnel->accept_vconn(request_id, local_id_, attachment, remote_id_, connection_flags_,
                                  vconn_value_, feature_word_);
    if (!result_is_success(result)) {
      log_.info("accept failed: %s", result_to_string(result).c_str());
      post_error(result);
      if (managed) connections_->release_conn(managed.get());
      tunnel->remove_listener(self(), true);
      return false;
    }
    log_.info("accepted, %s", (connection_flags_ & 0x01) ? "direct" : "tunnel");
  }
  const std::uint16_t punch_port = tunnel->request_punch_port();
  if (punch_port == 0) log_.warning("no punch port");
  log_.info("virtual connection %u <-> %u, value %llu", unsigned{local_id_}, unsigned{remote_id_},
            static_cast<unsigned long long>(vconn_value_));
  relay_ = tunnel;
  direct_.reset();
  active_ = relay_conn();
  peer_ = peer;
  on_connected();
  const bool direct_wanted = ((connecting ? sent_flags : connection_flags_) & 0x01) != 0;
  if (direct_wanted && managed) {
    log_.info("trying a direct connection");
    const std::uint8_t settled = connections_->punch_role(managed.get(), vconn_role);
    if (settled != punch_role)
      connections_->expect_punched_peer(punch_from, settled, peer.fingerprint);
    managed->add_listener(self());
    const std::uint32_t delay_ms = punch_delay_ms(connecting, lookup_us);
    if (delay_ms != 0) log_.info("punching %u ms after the answer, as the caller", delay_ms);
    connections_->set_candidates(managed.get(), punch_port, candidates, delay_ms);
    direct_ = managed;
  } else {
    log_.info("staying on the tunnel");
    if (managed) connections_->release_conn(managed.get());
  }
  return true;
}

bool nyx_socket_t::open_direct(const net_address_t& address, const peer_info_t* known) {
  log_.info("direct connection to %s", address.to_string().c_str());
  // A peer the relay named is pinned to its certificate before our hello.
  client_conn_ref_t conn =
      connections_->get_direct_conn(address, known ? known->fingerprint : base::auto_blob_t());
  if (!conn) {
    log_.error("no direct connection to be had");
    post_error(code(result_invalid_state));
    return false;
  }
  const result_t result = conn->open_vconn(local_id_, remote_id_);
  if (!result_is_success(result)) {
    log_.info("direct open failed: %s", result_to_string(result).c_str());
    post_error(result);
    connections_->release_conn(conn.get());
    return false;
  }
  // A peer the relay named must be the one reached: another process on the
  // port (another certificate) is not that peer, whoever it says it is.
  if (known && !fingerprint_matches(conn->peer_fingerprint(), known->fingerprint)) {
    log_.error("the direct link's certificate is not the one the relay named");
    conn->close_vconn(remote_id_);
    post_error(result_t::from_category_code(1, tqnet_invalid_cert));
    connections_->release_conn(conn.get());
    return false;
  }
  take_direct(conn, known);
  return true;
}

bool nyx_socket_t::accept_direct(client_conn_t* connection, std::uint32_t request_id) {
  client_conn_ref_t conn = connections_->acquire_client_conn(connection);
  log_.info("accepting request %u on a client connection", request_id);
  if (!conn) {
    post_error(code(result_invalid_state));
    return false;
  }
  const result_t result = conn->accept_vconn(request_id, local_id_, remote_id_);
  if (!result_is_success(result)) {
    log_.info("direct accept failed: %s", result_to_string(result).c_str());
    post_error(result);
    connections_->release_conn(conn.get());
    return false;
  }
  take_direct(conn);
  return true;
}

void nyx_socket_t::take_direct(const client_conn_ref_t& conn, const peer_info_t* known) {
  log_.info("virtual connection %u <-> %u direct", unsigned{local_id_}, unsigned{remote_id_});
  conn->add_listener(self());
  relay_.reset();
  direct_ = conn;
  active_ = direct_conn();
  const base::auto_blob_t fingerprint = conn->peer_fingerprint();
  // The relay's record (its client id above all) names this peer only when
  // the link proved the certificate the relay named (open_direct refuses
  // any other).
  if (known && fingerprint_matches(fingerprint, known->fingerprint)) {
    peer_ = *known;
  } else {
    peer_ = peer_info_t();
  }
  peer_.fingerprint = fingerprint;
  on_connected();
}

}  // namespace tqnet
