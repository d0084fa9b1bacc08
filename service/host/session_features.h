#pragma once
// The features a running session drives beside its two links (TCP tunnels,
// the VPN): the loop hands them their permission's state, the session
// process's setup and every message before its own cases. Called on the
// loop's fiber only.

#include "fiber/fiber.h"
#include "protocol/records/permission.h"

namespace app {

class tunnel_setup_packet_t;

class i_session_feature_t {
 public:
  virtual ~i_session_feature_t() = default;
  // The peer's state of the feature's permission; for the controlled
  // side's tunnels the state this machine's session process chose.
  virtual void permission(permission_state_t state) = 0;
  // True when `msg` was the feature's own (it is then done with).
  virtual bool take(const fiber::msg_ref_t& msg) = 0;
};

class i_tcp_tunnels_t : public i_session_feature_t {
 public:
  // Both tunnel maps and the script setting, from the session process of
  // the session's own user.
  virtual void rules(const tunnel_setup_packet_t& setup) = 0;
};

}  // namespace app
