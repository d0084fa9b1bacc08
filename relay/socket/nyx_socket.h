#pragma once
// The framed packet endpoint through which the layers above reach a peer.
// It carries its byte stream in marked chunks over one virtual connection
// that runs through a relay tunnel or over a direct client connection, and
// moves from the tunnel to a direct connection while in use without losing
// or reordering a byte: the mover sends a switch marker on the old route and
// holds its data until the peer acknowledges it from its own active route.
//
// A socket listens (one per process, queueing incoming requests), accepts
// the first queued request of the listening socket, or connects. All of it
// runs on the scheduler thread; members are changed only by the socket's
// own fiber, the accept queue also by start_accept on the owner's fiber.

#include <cstdint>

#include "base/containers/list.h"
#include "base/error/result.h"
#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "base/memory/byte_buffer.h"
#include "fiber/fiber.h"
#include "fiber/msg.h"
#include "fiber/retry_timer.h"
#include "net/address/net_address.h"
#include "net/framing/packet_endpoint.h"
#include "net/packets/peer_info.h"
#include "net/packets/peer_packets.h"
#include "relay/socket/nyx_conn_source.h"
#include "relay/vconn/client_conn.h"
#include "relay/vconn/vconn_conn.h"

namespace tqnet {

struct accept_request_t {
  static constexpr std::uint32_t kind_relay = 0;
  static constexpr std::uint32_t kind_client_conn = 1;
  std::uint32_t kind = kind_relay;
  client_conn_t* connection = nullptr;
  std::uint32_t request_id = 0;
  std::uint32_t peer_client_id = 0;
};

class nyx_socket_t : public packet_endpoint_t {
 public:
  enum marker_t : std::uint8_t { marker_data = 0, marker_switch = 1, marker_switch_ack = 2 };
  enum state_t : std::uint32_t {
    state_new = 0,
    state_listening = 1,
    state_accepting = 2,
    state_connecting = 3,
    state_connected = 4,
    state_finished = 5,
  };
  enum route_t : std::uint8_t { route_none = 0, route_relay = 1, route_direct = 2 };

  static constexpr std::uint32_t keepalive_ms = 20000;
  // Data bytes of one chunk: with the marker and the tags it stays well
  // inside a u16-framed link frame.
  static constexpr std::uint32_t max_chunk_data = 32768;
  // Unsent bytes held while no route is active or a switch is pending;
  // writes beyond them are refused until the queue drains.
  static constexpr std::uint32_t pending_limit = 8 * 1024 * 1024;
  // Received bytes the owner has not taken; beyond them the route is given
  // up with result_limit_exceeded.
  static constexpr std::uint32_t receive_limit = 16 * 1024 * 1024;

  class accept_msg_t : public fiber::message_t<accept_msg_t, endpoint_msg_t> {
   public:
    static constexpr const char msg_name[] = "accept_msg_t";
    using message_t::message_t;
  };
  class reroute_msg_t : public fiber::message_t<reroute_msg_t, endpoint_msg_t> {
   public:
    static constexpr const char msg_name[] = "reroute_msg_t";
    using message_t::message_t;
  };
  class error_msg_t : public fiber::message_t<error_msg_t, endpoint_msg_t> {
   public:
    static constexpr const char msg_name[] = "error_msg_t";
    error_msg_t(packet_endpoint_t* from = nullptr, const result_t& why = result_t())
        : message_t(from), result(why) {}
    FIBER_MSG_FIELDS(source, result)
    result_t result;
  };
  class offline_msg_t : public fiber::message_t<offline_msg_t, endpoint_msg_t> {
   public:
    static constexpr const char msg_name[] = "offline_msg_t";
    offline_msg_t(packet_endpoint_t* from, const result_t& why, std::uint32_t peer)
        : message_t(from), result(why), client_id(peer) {}
    FIBER_MSG_FIELDS(source, result, client_id)
    result_t result;
    std::uint32_t client_id;
  };
  class error_offline_msg_t : public fiber::message_t<error_offline_msg_t, error_msg_t> {
   public:
    static constexpr const char msg_name[] = "error_offline_msg_t";
    error_offline_msg_t(packet_endpoint_t* from, const result_t& why, std::uint32_t peer)
        : message_t(from, why), client_id(peer) {}
    FIBER_MSG_FIELDS(source, result, client_id)
    std::uint32_t client_id;
  };
  // To the socket's own worker fiber, never to the owner.
  class request_send_msg_t : public fiber::message_t<request_send_msg_t> {
   public:
    static constexpr const char msg_name[] = "nyx_request_send_msg_t";
  };

  // On a fiber, which becomes the owner.
  nyx_socket_t(i_nyx_conn_source_t* connections, std::uint8_t mode);
  ~nyx_socket_t() override;

  void spawn_worker();
  bool start_accept(nyx_socket_t& listening);
  void connect(const net_address_t& address, const base::auto_blob_t& payload, std::uint8_t flags);
  void connect(const net_address_t& address, std::uint8_t flags) {
    connect(address, base::auto_blob_t(), flags);
  }
  void join_worker();

  void set_reroute_notify(bool on) { reroute_notify_ = on; }
  void set_keepalive(bool on);

  std::uint8_t route_kind() const;
  bool is_peer_local();
  // The IP address of the active route's far end ("" without a route): the
  // relay for a tunnel, the peer for a direct link.
  base::string_t peer_ip_text();
  const peer_info_t& peer_info() const { return peer_; }
  base::string_t cipher_description();
  std::uint8_t connection_flags() const { return connection_flags_; }
  feature_word_t feature_word() const { return feature_word_; }
  std::uint64_t vconn_value() const { return vconn_value_; }
  std::uint32_t state() const { return state_; }
  std::uint16_t local_id() const { return local_id_; }
  std::uint16_t remote_id() const { return remote_id_; }
  std::uint32_t pending_chunk_count() const { return pending_.count(); }
  std::uint32_t accept_queue_count() const { return accept_queue_.count(); }
  bool switching() const { return switching_; }

  void send_control(std::uint32_t kind, const std::uint32_t* value);
  void send_relay_packet(const base::auto_acquire_t<packet_0f_t>& packet,
                         const base::auto_blob_t& attachment);

  void request_send_notification() override;
  void set_send_limit(std::uint32_t bytes) override;
  std::uint32_t write(const void* bytes, std::uint32_t length) override;
  // Cuts the chunks from the prefix and the payload where they are.
  std::uint32_t write_frame(const void* prefix, std::uint32_t prefix_length, const void* payload,
                            std::uint32_t length) override;
  std::uint32_t read(void* buffer, std::uint32_t length) override;

  // Tests drive the run loop over connections of their own: the slots, the
  // ids and the state are set as an actor sets them before it runs.
  void set_routes_for_test(const vconn_conn_ref_t& relay, const client_conn_ref_t& direct,
                           bool relay_active, std::uint16_t local, std::uint16_t remote);
  // The run loop on the calling fiber until it ends.
  void run(bool connecting);
  // Injected clock of the keep-alive timer: the period (tests shorten it).
  void set_keepalive_period_for_test(std::uint32_t ms) { keepalive_period_ = ms; }

 private:
  void listen();
  void accept_actor(accept_request_t request);
  void connect_actor();
  // False, with an error to the owner, when no virtual-connection id was free.
  bool has_local_id();
  bool open_relay(const net_address_t& address, std::uint32_t request_id, std::uint8_t flags,
                  const base::auto_blob_t& attachment);
  // `known`: the peer record the relay gave for the peer, when it did.
  bool open_direct(const net_address_t& address, const peer_info_t* known = nullptr);
  bool accept_direct(client_conn_t* connection, std::uint32_t request_id);
  void take_direct(const client_conn_ref_t& conn, const peer_info_t* known = nullptr);
  void on_connected();
  void switch_to_direct();
  void flush_pending();
  bool send_held_behind_marker();
  void receive_chunk(const base::auto_blob_t& chunk);
  bool send_chunk(const base::auto_blob_t& chunk);
  // One chunk joined from pieces (the marker first); a chunk already in a
  // blob goes as that blob.
  bool send_chunk(const byte_piece_t* pieces, std::uint32_t count,
                  const base::auto_blob_t* chunk = nullptr);
  void fail_route(const result_t& result);
  void post_error(const result_t& result);
  void release_slots();
  packet_conn_t* relay_conn() const { return relay_.get(); }
  packet_conn_t* direct_conn() const { return direct_.get(); }

  base::logger_t log_;
  fiber::fiber_ref_t worker_;
  i_nyx_conn_source_t* connections_;
  vconn_conn_ref_t relay_;
  client_conn_ref_t direct_;
  packet_conn_t* active_ = nullptr;
  bool switching_ = false;
  // The route the pending switch marker went on.
  packet_conn_t* marker_route_ = nullptr;
  base::data::list_t<base::auto_blob_t> pending_;
  std::uint32_t pending_bytes_ = 0;
  bool write_refused_ = false;
  bool failed_ = false;
  base::byte_buffer_t received_;
  // The data chunk being handed to the framing layer, and how far it read.
  base::auto_blob_t arriving_;
  std::uint32_t arriving_at_ = 0;
  std::uint32_t state_ = state_new;
  bool reroute_notify_ = false;
  bool keepalive_ = false;
  base::data::list_t<accept_request_t> accept_queue_;
  peer_info_t peer_;
  std::uint16_t local_id_ = 0;
  std::uint16_t remote_id_ = 0;
  std::uint8_t connection_flags_ = 0;
  std::uint64_t vconn_value_ = 0;
  feature_word_t feature_word_;
  // The connect actor's copies of its arguments.
  net_address_t connect_address_;
  base::auto_blob_t connect_payload_;
  std::uint8_t connect_flags_ = 0;
  std::uint32_t keepalive_period_ = keepalive_ms;
};

using nyx_socket_ref_t = base::auto_acquire_t<nyx_socket_t>;

}  // namespace tqnet
