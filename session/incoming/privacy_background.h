#pragma once
// Two small services of the incoming session: the desktop picture the
// peer shows behind the blanked screen while privacy mode is on (0x15,
// answered on the session channel), and the recording request the start
// sends the service (whether to record from the start, and where).

#include <cstdint>
#include <functional>

#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "config/store/config_provider.h"
#include "imaging/image/image.h"
#include "protocol/peer/feature_packets.h"
#include "protocol/session/action_packets.h"

namespace app {

class privacy_background_t {
 public:
  // Requests of this size or more on either side are refused.
  static constexpr std::uint32_t size_limit = 512;
  using picture_source_t = std::function<imaging::image_t()>;
  using send_t = std::function<void(const tqnet::packet_t& packet, std::uint8_t queue)>;

  privacy_background_t(config::config_provider_t* provider, picture_source_t picture, send_t send);

  // Only kind 0, only for a session with the desktop (flag 0x1).
  void on_request(const thumbnail_packet_t& request, std::uint32_t session_flags);

 private:
  std::uint32_t show_mode();
  void answer_picture(const thumbnail_packet_t& request);

  base::logger_t logger_;
  config::config_provider_t* provider_;
  picture_source_t picture_;
  send_t send_;
};

// The default folders of recordings, asked only when they are used (both
// create the folder). Empty: the data locations'.
struct recording_folders_t {
  std::function<base::string_t()> user;
  std::function<base::string_t()> system;
};

// The recording request of a session's start. Without a user at the
// console the administrator's switch and the system folder count.
incoming_recording_packet_t recording_auto_start(config::config_provider_t* provider,
                                                 bool console_user_present,
                                                 const recording_folders_t& folders = {});

}  // namespace app
