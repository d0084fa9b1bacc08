#pragma once
// Where peers reach this client without a relay: the IPv4 and IPv6
// listening sockets on "tq.tqnet.listen_port", the table of ports listened
// on, the hand-over of each accepted TCP connection (after TLS and the
// hello) to a new direct client connection or to the managed connection
// that waits for that peer's certificate, the expectations of hole-punched
// connections, and the local endpoints announced for punching. The
// connection manager owns one and forwards its members to it.
//
// Inbound handshakes are not authenticated until TLS and the hello are
// through, so their number is capped, in total and per source address.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/containers/list.h"
#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "base/net/net_interfaces.h"
#include "base/strings/string.h"
#include "base/time/deadline.h"
#include "fiber/fiber.h"
#include "net/address/net_address.h"
#include "net/packets/field_records.h"
#include "net/tcp_acceptor.h"
#include "net/tcp_socket.h"
#include "net/tls_context.h"
#include "relay/peer/direct_conn.h"
#include "relay/peer/managed_conn.h"
#include "relay/vconn/punch_listening.h"

namespace tqnet {

// What the listening side needs of the connection manager.
class i_incoming_owner_t {
 public:
  virtual ~i_incoming_owner_t() = default;
  // "tq.tqnet.listen_socket" is not 0.
  virtual bool is_listening_enabled() = 0;
  // "tq.tqnet.listen_port" as set (0 means the default).
  virtual std::uint16_t configured_listen_port() = 0;
  virtual tls_context_ref_t peer_context() = 0;
  virtual base::string_t client_source() = 0;
  // Routing tables and clean-up of the new connections.
  virtual vconn_routing_t* routing() = 0;
  // The managed connection expecting a peer with this certificate.
  virtual managed_client_conn_ref_t find_managed(const base::auto_blob_t& fingerprint) = 0;
  // A started incoming direct connection without users: the owner lists
  // it and schedules its clean-up.
  virtual void add_incoming_direct(const net_address_t& address,
                                   const direct_client_conn_ref_t& connection) = 0;
};

struct listen_port_t {
  std::uint16_t port = 0;
  std::uint32_t kind = 0;
  std::uint32_t second_word = 0;
  std::uint8_t family = 0;  // 0 IPv4, 1 IPv6
};

struct punch_expectation_t {
  net_address_t peer;
  // 0: this end is TLS client and announces a managed link; else server.
  std::uint8_t tls_role = 0;
  base::deadline_t expires;
  // The certificate the relay named for the peer; pinned in the handshake
  // when known, so that no hello of ours reaches anyone else.
  base::auto_blob_t fingerprint;
};

class listen_sockets_t : public i_acceptor_owner_t, public i_punch_listening_t {
 public:
  static constexpr std::uint16_t default_port = 7070;
  static constexpr std::uint16_t port_attempts = 10;
  static constexpr std::uint32_t max_interfaces = 8;

  struct limits_t {
    std::uint32_t step_ms = 15000;  // TLS handshake, hello
    std::uint32_t max_handshakes = 32;
    std::uint32_t max_handshakes_per_source = 4;
    std::uint32_t max_expectations = 64;
    std::uint32_t expectation_ms = 120000;  // an open's wait plus a puncher's run
  };
  using interface_source_t = bool (*)(base::network_interface_list_t& list);

  // On a fiber.
  explicit listen_sockets_t(i_incoming_owner_t* owner);
  ~listen_sockets_t() override;
  listen_sockets_t(const listen_sockets_t&) = delete;
  listen_sockets_t& operator=(const listen_sockets_t&) = delete;

  void start_listening();
  void on_listen_port_changed();
  std::uint16_t listen_port() const;
  void add_listen_port(std::uint16_t port, std::uint32_t second_word, std::uint32_t kind,
                       std::uint8_t family);
  void remove_listen_port(std::uint16_t port, std::uint32_t second_word, std::uint8_t family);
  const std::vector<listen_port_t>& listen_ports() const { return ports_; }

  // The socket is still attached to the calling fiber.
  void on_tcp_accepted(const tcp_socket_ref_t& socket);
  void on_punch_accepted(const tcp_socket_ref_t& socket) override;
  void expect_punched_peer(const net_address_t& address, std::uint8_t tls_role,
                           const base::auto_blob_t& fingerprint = base::auto_blob_t());
  // When the puncher for that peer has ended.
  void forget_punched_peer(const net_address_t& address);
  std::uint32_t expectation_count();

  ip_endpoint_list_t local_punch_candidates(const net_address_t& public_address,
                                            const net_address_t& local_address) override;

  bool is_active(bool ipv6) const;
  bool is_listening_enabled() override { return owner_->is_listening_enabled(); }
  std::uint32_t handshakes_running() const { return handshakes_; }
  // Tests.
  void set_limits(const limits_t& limits) { limits_ = limits; }
  void set_interface_source(interface_source_t source) { interfaces_ = source; }

  // The acceptors' calls.
  void add_local_endpoint(std::uint16_t port, std::uint32_t kind, bool ipv6) override;
  void remove_local_endpoint(std::uint16_t port, bool ipv6) override;
  void take_accepted(const tcp_socket_ref_t& socket) override { on_tcp_accepted(socket); }

 private:
  struct source_count_t {
    base::ip_address_t address;
    std::uint32_t count = 0;
  };
  void spawn_handler(const tcp_socket_ref_t& socket, bool punched);
  void handle_incoming(tcp_socket_ref_t socket, bool punched);
  bool admit(const base::ip_address_t& source);
  void release(const base::ip_address_t& source);
  void drop_expired_expectations();
  void reap_handlers();

  base::logger_t logger_;
  i_incoming_owner_t* owner_;
  std::unique_ptr<tcp_acceptor_t> ipv4_;
  std::unique_ptr<tcp_acceptor_t> ipv6_;
  std::vector<listen_port_t> ports_;
  base::data::list_t<punch_expectation_t> expectations_;
  base::data::list_t<source_count_t> sources_;
  base::data::list_t<fiber::fiber_ref_t> handlers_;
  std::uint32_t handshakes_ = 0;
  limits_t limits_;
  interface_source_t interfaces_ = &base::enum_network_interfaces;
};

}  // namespace tqnet
