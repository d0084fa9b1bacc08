#pragma once
// A session's TCP tunnels in the service: the tunnel controller and its
// fibers over the session's peer link, the host's script runner and this
// machine's destination policy. Made by a run on its session's fiber, for
// the side it plays; lives as long as the session loop.

#include "netservices/tunnel/tcp_tunnel.h"
#include "netservices/tunnel/tunnel_fibers.h"
#include "service/host/session_features.h"

namespace app {

class session_host_t;

class session_tunnels_t final : public i_tcp_tunnels_t {
 public:
  // Registers the tunnel packets on the host's peer link.
  session_tunnels_t(session_host_t& host, bool incoming, tunnel_pump_limits_t limits = {});
  ~session_tunnels_t() override;
  session_tunnels_t(const session_tunnels_t&) = delete;
  session_tunnels_t& operator=(const session_tunnels_t&) = delete;

  // The controlling side: the peer's grant; the controlled side: this
  // machine's own.
  void permission(permission_state_t state) override;
  bool take(const fiber::msg_ref_t& msg) override;
  void rules(const tunnel_setup_packet_t& setup) override;

  const tcp_tunnel_t& controller() const { return tunnel_; }

 private:
  class link_t final : public i_tunnel_link_t {
   public:
    explicit link_t(session_host_t& host) : host_(host) {}
    const void* source() const override;
    const void* buffer() const override { return source(); }
    void push(const tqnet::packet_ref_t& packet, std::uint32_t queue) override;

   private:
    session_host_t& host_;
  };
  class script_host_t final : public i_tunnel_script_host_t {
   public:
    explicit script_host_t(session_host_t& host) : host_(host) {}
    void run_script(const base::string_t& script, bool run_in_service, bool in_terminal) override;
    void stop_script() override;

   private:
    session_host_t& host_;
  };

  tunnel_shared_t shared_;
  link_t link_;
  script_host_t script_;
  tunnel_fibers_t fibers_;
  tcp_tunnel_t tunnel_;
};

}  // namespace app
