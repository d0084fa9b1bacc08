#pragma once
// A packet connection to a relay server that carries virtual connections
// between clients: opens them by client id (0x08, answered by 0x09),
// accepts the ones other clients open (0x0a, answered by 0x0b), passes
// close notices both ways (0x0d out, 0x0e in), keep-alives (0x29) and
// control packets (0x0f in the relay version's form), exchanges candidate
// endpoints for hole punching and opens the punch listeners on the relay
// link's own port. The main relay connection and the relay-server
// connection derive from it; their actors set the relay's name, address and
// version here and pass every message to handle_message.

#include <cstdint>

#include "base/error/result.h"
#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "fiber/fiber.h"
#include "fiber/msg.h"
#include "net/address/net_address.h"
#include "net/packets/field_records.h"
#include "net/packets/packet_aliases.h"
#include "net/tcp_socket.h"
#include "net/tls_context.h"
#include "relay/vconn/packet_conn.h"
#include "relay/vconn/pending_opens.h"
#include "relay/vconn/punch_listening.h"

namespace tqnet {

class vconn_conn_t : public packet_conn_t {
 public:
  static constexpr std::uint32_t open_timeout_ms = 57500;
  static constexpr std::uint32_t punch_port_timeout_ms = 30000;

  class punch_req_msg_t : public fiber::message_t<punch_req_msg_t> {
   public:
    static constexpr const char msg_name[] = "punch_req_msg_t";
    explicit punch_req_msg_t(fiber::fiber_ref_t from) : requester(std::move(from)) {}
    FIBER_MSG_FIELDS(requester)
    fiber::fiber_ref_t requester;
  };
  class punch_rsp_msg_t : public fiber::message_t<punch_rsp_msg_t> {
   public:
    static constexpr const char msg_name[] = "punch_rsp_msg_t";
    explicit punch_rsp_msg_t(std::uint16_t value) : port(value) {}
    FIBER_MSG_FIELDS(port)
    std::uint16_t port;
  };
  // The common base of the two messages below; member 0 the connection.
  class vconn_event_msg_t : public fiber::message_t<vconn_event_msg_t> {
   public:
    static constexpr const char msg_name[] = "relay_vconn_event_msg_t";
    explicit vconn_event_msg_t(vconn_conn_t* from = nullptr) : connection(from) {}
    FIBER_MSG_FIELDS(connection)
    vconn_conn_t* connection;
  };
  class vconn_accept_msg_t : public fiber::message_t<vconn_accept_msg_t, vconn_event_msg_t> {
   public:
    static constexpr const char msg_name[] = "vconn_accept_msg_t";
    vconn_accept_msg_t(vconn_conn_t* from, std::uint32_t id, std::uint32_t caller)
        : message_t(from), request_id(id), client_id(caller) {}
    FIBER_MSG_FIELDS(connection, request_id, client_id)
    std::uint32_t request_id;
    std::uint32_t client_id;
  };
  class vconn_close_msg_t : public fiber::message_t<vconn_close_msg_t, vconn_event_msg_t> {
   public:
    static constexpr const char msg_name[] = "vconn_close_msg_t";
    vconn_close_msg_t(vconn_conn_t* from, std::uint16_t id, const result_t& why)
        : message_t(from), vconn_id(id), result(why) {}
    FIBER_MSG_FIELDS(connection, vconn_id, result)
    std::uint16_t vconn_id;
    result_t result;
  };

  // `listening` (may be null) gives the punch candidates, the listening
  // switch and the accept path of punched links.
  vconn_conn_t(vconn_routing_t* manager, i_punch_listening_t* listening,
               const tls_context_ref_t& context);
  ~vconn_conn_t() override;

  tls_context_ref_t tls_context() const { return tls_context_; }
  void set_relay_name(const base::string_t& name) { relay_name_ = name; }
  base::string_t relay_name() const { return relay_name_; }
  void set_relay_address(const net_address_t& address);
  const net_address_t& relay_address() const { return public_address_; }
  void set_relay_version(std::uint16_t version) { relay_version_ = version; }
  std::uint16_t relay_version() const { return relay_version_; }

  result_t open_vconn(std::uint32_t target, std::uint16_t local_id, std::uint16_t& remote_id,
                      ip_endpoint_list_t& candidates, std::uint8_t flags,
                      const base::auto_blob_t& attachment, std::uint8_t& reply_flags,
                      std::uint64_t& value, feature_word_t& features);
  bool pending_candidates(std::uint32_t request_id, ip_endpoint_list_t& candidates);
  result_t accept_vconn(std::uint32_t request_id, std::uint16_t local_id,
                        const base::auto_blob_t& attachment, std::uint16_t& remote_id,
                        std::uint8_t& request_flags, std::uint64_t& value,
                        feature_word_t& features);
  void close_vconn(std::uint16_t local_id);
  void send_keepalive(std::uint16_t local_id);
  void send_vconn_packet(const base::auto_acquire_t<packet_0f_t>& packet,
                         const base::auto_blob_t& attachment);
  // On a fiber other than the actor: the punch listeners' port, 0 for none.
  std::uint16_t request_punch_port();
  net_address_t local_address();

  // Tags the frame with the local id (the first tag); the relay translates.
  bool send_blob(std::uint16_t local_id, std::uint16_t second_tag,
                 const base::auto_blob_t& blob) override;
  bool send_pieces(std::uint16_t local_id, std::uint16_t second_tag, const byte_piece_t* pieces,
                   std::uint32_t count) override;
  void on_disconnected(const result_t& result, bool final) override;
  bool handle_message(const fiber::msg_ref_t& msg) override;
  void prepare_request(const packet_ref_t& request) override;

  std::uint32_t pending_request_count() const { return pending_.count(); }
  bool has_punch_listener(bool ipv6) const {
    return (ipv6 ? ipv6_listener_ : ipv4_listener_).get() != nullptr;
  }
  void set_punch_port_timeout(std::uint32_t ms) { punch_port_timeout_ = ms; }

 protected:
  std::uint16_t open_punch_listeners();
  base::logger_t vconn_logger_;

 private:
  ip_endpoint_list_t own_candidates();
  void take_punch_connection(tcp_socket_t& listener);
  void release_punch_listeners();

  // Opens written on this link whose reply has not come back. An offer
  // from their target, or an open written while its target's offer waits
  // unanswered, means both ends dialled each other (the relay keeps each
  // link's order, so both ends see the same).
  struct open_sent_t {
    std::uint32_t request_id = 0;
    std::uint32_t target = 0;
    base::deadline_t expires;
  };
  bool open_outstanding(std::uint32_t target);
  void drop_expired_opens();
  void note_open_written(const vconn_open_packet_t& open);
  void report_crossed(std::uint32_t peer_id);

  pending_opens_t<vconn_request_packet_t> pending_;
  base::data::list_t<open_sent_t> opens_sent_;
  tls_context_ref_t tls_context_;
  net_address_t public_address_;
  tcp_socket_ref_t ipv4_listener_;
  tcp_socket_ref_t ipv6_listener_;
  base::string_t relay_name_;
  std::uint16_t relay_version_ = 0;
  i_punch_listening_t* listening_;
  std::uint32_t punch_port_timeout_ = punch_port_timeout_ms;
};

using vconn_conn_ref_t = base::auto_acquire_t<vconn_conn_t>;

}  // namespace tqnet
