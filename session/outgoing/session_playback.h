#pragma once
// The playback's link to the service, which plays the recording: the
// bar's controls go out as playback control packets, and the service's
// status and messages come back to the window as progress fields.

#include <cstdint>
#include <mutex>

#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "protocol/channel/packet_link.h"
#include "protocol/session/action_packets.h"
#include "session/outgoing/session_interfaces.h"
#include "session/outgoing/session_ui.h"

namespace app {

class session_playback_t final : public playback_controller_t {
 public:
  // Neither the link nor the window is owned.
  session_playback_t(i_packet_link_t* service_link, i_session_ui_t* ui);

  // The service's playback control packet (its status, messages and flag).
  void on_status(const base::auto_acquire_t<playback_control_packet_t>& packet);

  // playback_controller_t
  void set_paused(bool paused) override;
  void set_speed(float factor) override;
  void restart() override;
  void seek(double fraction) override;

 private:
  void send(const tqnet::packet_t& packet);

  base::logger_t logger_;
  i_packet_link_t* service_link_;
  i_session_ui_t* ui_;
  std::mutex lock_;
  // The recording's length in the service's last status.
  std::uint64_t recording_length_ = 0;
};

}  // namespace app
