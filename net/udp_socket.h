#pragma once
// Datagrams for a fiber: the fallback DNS query, wake requests, LAN
// discovery (multicast) and Wake-on-LAN (broadcast). Not a stream: every
// received datagram and receive error goes to the creating fiber as a
// message. The descriptor opens on first use, for the family of that first
// address, and is never reopened for the other family.

#include <cstdint>

#include "base/error/result.h"
#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "base/sync/fd_waitable.h"
#include "fiber/fiber.h"
#include "fiber/msg.h"
#include "net/address/net_address.h"

namespace fiber {
class scheduler_t;
}

namespace tqnet {

class udp_socket_t;

// Base of the socket's messages; member 0 is the socket. Never sent alone.
class udp_event_msg_t : public fiber::message_t<udp_event_msg_t> {
 public:
  static constexpr const char msg_name[] = "udp_event_msg_t";
  explicit udp_event_msg_t(udp_socket_t* from = nullptr) : socket(from) {}
  FIBER_MSG_FIELDS(socket)
  udp_socket_t* socket;
};

class udp_socket_t {
 public:
  // One datagram with its sender (kind IP, with the sender's port).
  class data_msg_t : public fiber::message_t<data_msg_t, udp_event_msg_t> {
   public:
    static constexpr const char msg_name[] = "data_msg_t";
    data_msg_t(udp_socket_t* from, const base::auto_blob_t& bytes, const net_address_t& sender)
        : message_t(from), data(bytes), from(sender) {}
    FIBER_MSG_FIELDS(socket, data, from)
    base::auto_blob_t data;
    net_address_t from;
  };
  class error_msg_t : public fiber::message_t<error_msg_t, udp_event_msg_t> {
   public:
    static constexpr const char msg_name[] = "error_msg_t";
    error_msg_t(udp_socket_t* from, const result_t& why) : message_t(from), result(why) {}
    FIBER_MSG_FIELDS(socket, result)
    result_t result;
  };

  // On a fiber: that fiber receives the messages.
  udp_socket_t();
  ~udp_socket_t();
  udp_socket_t(const udp_socket_t&) = delete;
  udp_socket_t& operator=(const udp_socket_t&) = delete;

  // Opens the socket for a family now (the other calls open it on first
  // use); true when it is open.
  bool open(bool ipv6);
  // One datagram to an IP address (kind 3) and its first port.
  bool send_to(const net_address_t& to, const void* data, std::uint32_t length);
  bool bind(const net_address_t& local);
  bool join_group(const net_address_t& group);
  bool leave_group(const net_address_t& group);
  bool set_multicast_loop(std::uint32_t value);
  bool set_broadcast(std::uint32_t value);
  // The interface an IPv6 socket's multicasts leave by; a link-local group
  // such as ff02::1 names no interface of its own.
  bool set_ipv6_multicast_interface(std::uint32_t index);
  void set_logging(bool enabled) { logger_.set_enabled(enabled); }

  // The descriptor, -1 until the first use.
  std::int32_t descriptor() const { return fd_; }
  bool is_ipv6() const { return ipv6_; }
  // The bound or chosen local port; 0 when closed or unknown.
  std::uint16_t local_port() const;

 private:
  bool membership(const net_address_t& group, bool join);
  void on_events(std::uint32_t flags);
  void post_error(int error);

  base::logger_t logger_;
  fiber::fiber_ref_t owner_;
  fiber::scheduler_t* scheduler_;
  base::fd_waitable_t registration_;
  std::int32_t fd_ = -1;
  bool ipv6_ = false;
};

}  // namespace tqnet
