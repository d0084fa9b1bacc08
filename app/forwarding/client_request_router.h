#pragma once
// Packets of the service sent to another machine's service without a
// session between them: written little-endian (id byte, then the packet's
// fields) into relay request 0x3a addressed to the other client's id; the
// relay hands them to that client as a client notification naming the
// sender. The receiving router reads only ids a service registered and
// posts each packet, with the sender's client id as the relay vouches for
// it, to the fiber that claimed the id (or to the main fiber).
//
// Scheduler thread only: send_request blocks its fiber until the relay
// answers (57.5 s at most), on_client_notification runs on the main fiber.

#include <cstdint>

#include "base/error/result.h"
#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/wire/packet.h"
#include "base/wire/packet_registry.h"
#include "fiber/fiber.h"
#include "fiber/msg.h"
#include "net/packets/relay_requests.h"

namespace tqnet {
class main_relay_conn_t;
}  // namespace tqnet

namespace app {

// A packet another client's service forwarded to this one.
class req_received_msg_t : public fiber::message_t<req_received_msg_t> {
 public:
  static constexpr const char msg_name[] = "req_received_msg_t";
  req_received_msg_t(std::uint32_t client_id, const base::auto_acquire_t<tqnet::packet_t>& packet)
      : client_id(client_id), packet(packet) {}
  FIBER_MSG_FIELDS(client_id, packet)
  std::uint32_t client_id;
  base::auto_acquire_t<tqnet::packet_t> packet;
};

// Where the router sends: the main relay connection, or a test's stand-in.
class i_client_request_sender_t {
 public:
  virtual ~i_client_request_sender_t() = default;
  virtual result_t send_client_request(std::uint32_t client_id, std::uint32_t packet_id,
                                       const base::auto_blob_t& payload) = 0;
};

class client_request_router_t {
 public:
  explicit client_request_router_t(const base::auto_acquire_t<tqnet::main_relay_conn_t>& relay);
  explicit client_request_router_t(i_client_request_sender_t* sender);
  ~client_request_router_t();
  client_request_router_t(const client_request_router_t&) = delete;
  client_request_router_t& operator=(const client_request_router_t&) = delete;

  // Packets of class P are read from now on; received ones go to `fiber`,
  // or with an empty fiber to the fiber that takes the notification.
  template <class P>
  void claim(const fiber::fiber_ref_t& fiber) {
    claim(P::type_id, base::prot::make_packet_factory<P>(), fiber);
  }
  void claim(std::uint8_t id, const base::prot::packet_factory_t& factory,
             const fiber::fiber_ref_t& fiber);
  // Packets of the id are read no more.
  void release(std::uint8_t id);

  // Sends `packet` to the service of `client_id` and gives the relay's result.
  result_t send_request(std::uint32_t client_id, const tqnet::packet_t& packet);

  // The packet of a client notification: read and posted, or dropped with
  // an error line.
  void on_client_notification(const tqnet::packet_3a_t& notification);

  // The payload form: the id byte, then the fields, little-endian.
  static base::auto_blob_t payload_of(const tqnet::packet_t& packet);

 private:
  base::prot::packet_registry_t registry_;
  fiber::fiber_ref_t fibers_[256];
  base::auto_acquire_t<tqnet::main_relay_conn_t> relay_;
  i_client_request_sender_t* sender_ = nullptr;
  base::logger_t logger_;
};

}  // namespace app
