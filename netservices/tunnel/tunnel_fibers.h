#pragma once
// The real server and client fibers of a session's tunnels, children of
// the session's fiber. The server fiber listens on loopback for every
// forward port and gives each accepted connection a fiber that announces it
// to the peer and pumps it; the client fiber connects, for each announcement
// of the peer that the backward table lists and this machine's destination
// policy allows, and pumps that connection. Scheduler thread only.

#include <cstdint>

#include "base/logging/logger.h"
#include "fiber/fiber.h"
#include "netservices/tunnel/tcp_tunnel_links.h"
#include "netservices/tunnel/tunnel_policy.h"
#include "netservices/tunnel/tunnel_pump.h"

namespace app {

class tunnel_fibers_t : public i_tunnel_fibers_t {
 public:
  // `shared` is the controller's and outlives the fibers.
  tunnel_fibers_t(i_tunnel_link_t& link, tunnel_shared_t& shared, tunnel_policy_t policy,
                  tunnel_pump_limits_t limits = {});
  ~tunnel_fibers_t() override;

  void start_server(const tcp_tunnel_map_t& map) override;
  void start_client(const tcp_tunnel_map_t& map) override;
  void post(const fiber::msg_ref_t& msg, bool client_only) override;
  void stop() override;

  // The ports the server fiber listens on, for tests and the log.
  std::uint32_t listening() const { return listening_; }

 private:
  void server_body(tcp_tunnel_map_t map);
  void client_body(tcp_tunnel_map_t map);
  void accept_body(std::uint64_t id, tqnet::tcp_socket_ref_t listener, tcp_tunnel_map_t map);
  void connect_body(base::string_t host, std::uint16_t port, std::uint64_t id);

  base::logger_t logger_;
  i_tunnel_link_t& link_;
  tunnel_shared_t& shared_;
  tunnel_policy_t policy_;
  tunnel_pump_limits_t limits_;
  fiber::fiber_ref_t server_;
  fiber::fiber_ref_t client_;
  std::uint32_t listening_ = 0;
};

}  // namespace app
