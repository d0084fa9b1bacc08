#pragma once
// A session's TCP tunnel controller, one per session host on either side.
// The controlling side asks for its tunnels once it has both its rules and
// the peer's permission; the controlled side acknowledges each request, but
// only while its own permission for tunnels is active. Both then run their
// fibers from the map in their own view. Runs on the session's fiber.

#include <cstdint>

#include "base/logging/logger.h"
#include "fiber/msg.h"
#include "netservices/tunnel/tcp_tunnel_links.h"
#include "netservices/tunnel/tunnel_msgs.h"
#include "protocol/records/permission.h"
#include "protocol/records/startup_script_config.h"
#include "protocol/records/tcp_tunnel_map.h"

namespace app {

class tcp_tunnel_t {
 public:
  enum state_t : std::int32_t {
    state_idle = 0,       // controlling: neither rules nor permission
    state_rules = 1,      // controlling: rules, no permission
    state_permitted = 2,  // controlling: permission, no rules
    state_requested = 3,  // controlling: waiting for the acknowledge
    state_running = 4,    // controlling
    state_waiting = 5,    // controlled: no request yet
    state_serving = 6,    // controlled
    state_off = 7,        // tunnels switched off for this session
  };

  // `shared` outlives the controller; its fibers read it.
  tcp_tunnel_t(bool feature_enabled, bool incoming, i_tunnel_link_t& link,
               i_tunnel_script_host_t& host, i_tunnel_fibers_t& fibers, tunnel_shared_t& shared);
  ~tcp_tunnel_t();
  tcp_tunnel_t(const tcp_tunnel_t&) = delete;
  tcp_tunnel_t& operator=(const tcp_tunnel_t&) = delete;

  // From the session's frontend (controlling side).
  void set_rules(const tcp_tunnel_map_t& map, const startup_script_config_t& script);
  // The controlling side: the peer's permission; the controlled side: the
  // permission this machine grants. Given when allowed, enabled and
  // supported.
  void on_permission(permission_state_t state);
  // True for the tunnel packets of the link (also when dropped); the send
  // buffer's block-limit messages are acted on and left to others.
  bool handle(const fiber::msg_ref_t& msg);

  state_t state() const { return state_; }
  const tcp_tunnel_map_t& map() const { return map_; }
  const tunnel_ids_t& ids() const { return shared_.ids; }
  bool room() const { return shared_.room; }

 private:
  bool running() const { return state_ == state_running || state_ == state_serving; }
  void send_request(std::uint8_t kind, const tcp_tunnel_map_t& map);
  void start(const tcp_tunnel_map_t& map);
  void stop();
  void on_request(std::uint8_t kind, const tcp_tunnel_map_t& map);

  base::logger_t logger_;
  state_t state_;
  const bool incoming_;
  tcp_tunnel_map_t map_;
  startup_script_config_t script_;
  i_tunnel_link_t& link_;
  i_tunnel_script_host_t& host_;
  i_tunnel_fibers_t& fibers_;
  tunnel_shared_t& shared_;
  bool given_ = false;  // the controlled side's own permission
  bool fibers_running_ = false;
};

}  // namespace app
