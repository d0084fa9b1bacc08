#pragma once
// The real server and client fibers of a session's tunnels, children of
// the session's fiber. The server fiber listens on loopback for every
// forward port and gives each accepted connection a fiber that announces it
// to the peer and pumps it; the client fiber connects, for each announcement
// of the peer that the backward table lists and this machine's destination
// policy allows, and pumps that connection. Connections beyond the
// session's or the service's bound are refused (the peer gets the close).
// Scheduler thread only.

#include <cstdint>
#include <memory>

#include "base/logging/logger.h"
#include "fiber/fiber.h"
#include "netservices/tunnel/tcp_tunnel_links.h"
#include "netservices/tunnel/tunnel_budget.h"
#include "netservices/tunnel/tunnel_policy.h"
#include "netservices/tunnel/tunnel_pump.h"

namespace app {

// One connection's budget slots and its way to the peer (tunnel_fibers.cpp).
struct tunnel_connection_t;

class tunnel_fibers_t : public i_tunnel_fibers_t {
 public:
  // `shared` is the controller's and outlives the fibers; `service` (may
  // be null) is the service's budget, shared by all its sessions.
  tunnel_fibers_t(i_tunnel_link_t& link, tunnel_shared_t& shared, tunnel_policy_t policy,
                  tunnel_pump_limits_t limits = {}, tunnel_budget_t* service = nullptr,
                  std::uint32_t session_connections = tunnel_session_connections);
  ~tunnel_fibers_t() override;

  void start_server(const tcp_tunnel_map_t& map) override;
  void start_client(const tcp_tunnel_map_t& map) override;
  void post(const fiber::msg_ref_t& msg, bool client_only) override;
  void stop() override;

  // The ports the server fiber listens on, for tests and the log.
  std::uint32_t listening() const { return listening_; }

 private:
  using connection_ref_t = std::shared_ptr<tunnel_connection_t>;

  void server_body(tcp_tunnel_map_t map);
  void client_body(tcp_tunnel_map_t map);
  void accept_body(std::uint64_t id, tqnet::tcp_socket_ref_t listener, tcp_tunnel_map_t map,
                   connection_ref_t connection);
  void connect_body(base::string_t host, std::uint16_t port, std::uint64_t id,
                    connection_ref_t connection);
  // A slot of both budgets with this session's link; null when either is spent.
  connection_ref_t new_connection(std::uint64_t id);

  base::logger_t logger_;
  i_tunnel_link_t& link_;
  tunnel_shared_t& shared_;
  tunnel_policy_t policy_;
  tunnel_pump_limits_t limits_;
  tunnel_budget_t* service_budget_;
  std::shared_ptr<tunnel_budget_t> session_budget_;
  fiber::fiber_ref_t server_;
  fiber::fiber_ref_t client_;
  std::uint32_t listening_ = 0;
};

}  // namespace app
