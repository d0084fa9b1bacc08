#pragma once
// What the incoming session reaches of its screen and input side: the
// route and rate of the peer connection (for the link monitor) and the
// feature objects a running session has.

#include <cstdint>

namespace app {

// Route and rate of the peer connection, as the session host reports them.
class i_link_monitor_t {
 public:
  virtual ~i_link_monitor_t() = default;
  // Route kind of packet 0x10 (2 direct; every other value a tunnel).
  virtual void set_route(std::uint8_t route_kind, bool local_network) = 0;
  virtual void set_rate(double rate) = 0;
};

// The feature objects of a running session (desktop component, keyboard
// and pointer) that the link packets and the permissions reach; the
// session's start builds them. Called under the session's feature mutex.
class i_incoming_features_t {
 public:
  virtual ~i_incoming_features_t() = default;
  // The desktop component's image stream on or off.
  virtual void set_stream_enabled(bool enabled) = 0;
  virtual void stop_privacy() = 0;
  // Keyboard and pointer.
  virtual void set_input_active(bool active) = 0;
  virtual void set_pointer_allowed(bool allowed) = 0;
  // False while there is no pointer feature to take the event.
  virtual bool deliver_pointer_event(std::uint64_t a, std::uint64_t b, std::uint32_t peer_id) = 0;
};

}  // namespace app
