#pragma once
// The remote screen as the outgoing session starts, feeds and stops it, and
// the factory that builds it over the session channel.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "protocol/channel/packet_link.h"
#include "session/outgoing/session_view.h"

namespace app {

class i_session_screen_t {
 public:
  virtual ~i_session_screen_t() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
  // Kinds 0 and 1 of the peer's feature control (0x43).
  virtual void feature_control(std::uint8_t kind, std::uint8_t generation, std::uint64_t flags) = 0;
  virtual void reset_queues() = 0;
  // View option 4: the peer accepts remote input.
  virtual void set_remote_input(bool on) = 0;
  // View option 8: the input permission is allowed.
  virtual void set_input_allowed(bool on) = 0;
  virtual void peer_value(std::int8_t value) = 0;
  // Saves the picture shown as the address book's thumbnail.
  virtual bool write_thumbnail(const std::string& path) = 0;
  // The image's view settings (cursor, view mode, focus); none without a
  // window.
  virtual i_remote_image_t* view_settings() { return nullptr; }
  // Called once the first picture since the start is shown, on one of the
  // screen's threads; set before the start.
  virtual void set_first_image_handler(std::function<void()>) {}
};
// Builds the remote screen over the session channel; null when it cannot.
using session_screen_factory_t =
    std::function<std::unique_ptr<i_session_screen_t>(i_packet_link_t* session_channel)>;

}  // namespace app
