#pragma once
// A packet connection to another client over a TCP link of its own (a
// direct connection or a hole-punched one). The two ends open, accept and
// close virtual connections on it as over a relay, but each end answers the
// other itself: 0x08 is answered with 0x09 by the peer, 0x0d goes straight
// to it. Every packet and tagged frame names the receiving end's id.

#include <cstdint>

#include "base/error/result.h"
#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "fiber/msg.h"
#include "net/packets/packet_aliases.h"
#include "relay/vconn/packet_conn.h"
#include "relay/vconn/pending_opens.h"

namespace tqnet {

class client_conn_t : public packet_conn_t {
 public:
  static constexpr std::uint32_t open_timeout_ms = 57500;

  // The common base of the two messages below; member 0 the connection.
  class vconn_event_msg_t : public fiber::message_t<vconn_event_msg_t> {
   public:
    static constexpr const char msg_name[] = "client_vconn_event_msg_t";
    explicit vconn_event_msg_t(client_conn_t* from = nullptr) : connection(from) {}
    FIBER_MSG_FIELDS(connection)
    client_conn_t* connection;
  };
  // The peer opens a virtual connection; to the incoming listener.
  class vconn_accept_msg_t : public fiber::message_t<vconn_accept_msg_t, vconn_event_msg_t> {
   public:
    static constexpr const char msg_name[] = "vconn_accept_msg_t";
    vconn_accept_msg_t(client_conn_t* from, std::uint32_t id) : message_t(from), request_id(id) {}
    FIBER_MSG_FIELDS(connection, request_id)
    std::uint32_t request_id;
  };
  // The peer closed a virtual connection; to the fiber owning the id.
  class vconn_close_msg_t : public fiber::message_t<vconn_close_msg_t, vconn_event_msg_t> {
   public:
    static constexpr const char msg_name[] = "vconn_close_msg_t";
    vconn_close_msg_t(client_conn_t* from, std::uint16_t id) : message_t(from), vconn_id(id) {}
    FIBER_MSG_FIELDS(connection, vconn_id)
    std::uint16_t vconn_id;
  };

  explicit client_conn_t(vconn_routing_t* manager);
  ~client_conn_t() override;

  // The peer's virtual-connection id on success.
  result_t open_vconn(std::uint16_t local_id, std::uint16_t& peer_id);
  result_t accept_vconn(std::uint32_t request_id, std::uint16_t local_id, std::uint16_t& peer_id);
  void close_vconn(std::uint16_t peer_id);
  // Tags the frame with the peer's id (the second tag).
  bool send_blob(std::uint16_t local_id, std::uint16_t peer_id,
                 const base::auto_blob_t& blob) override;
  bool send_pieces(std::uint16_t local_id, std::uint16_t peer_id, const byte_piece_t* pieces,
                   std::uint32_t count) override;
  bool handle_message(const fiber::msg_ref_t& msg) override;
  // SHA-1 of the peer's certificate; without storage when not known.
  virtual base::auto_blob_t peer_fingerprint() = 0;

  // The open exchange on any packet connection: the reply's own result,
  // the wait's result, or result_protocol_error for a reply of another type.
  static result_t send_open_request(packet_conn_t& connection,
                                    const base::auto_acquire_t<vconn_open_packet_t>& request,
                                    base::auto_acquire_t<vconn_open_reply_packet_t>& reply,
                                    const base::auto_blob_t& attachment, std::uint32_t timeout_ms);

  std::uint32_t pending_open_count() const { return pending_.count(); }
  pending_opens_t<vconn_open_packet_t>& pending_opens() { return pending_; }

 protected:
  base::logger_t client_logger_;

 private:
  pending_opens_t<vconn_open_packet_t> pending_;
};

using client_conn_ref_t = base::auto_acquire_t<client_conn_t>;

}  // namespace tqnet
