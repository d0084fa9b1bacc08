#include "session/outgoing/recording_start.h"

#include "app/settings/setting_value.h"
#include "config/locations/data_locations.h"

namespace app {

outgoing_recording_packet_t outgoing_recording_start(
    config::config_provider_t* provider, const capabilities_t& peer, bool playback,
    const std::function<base::string_t()>& default_folder) {
  const bool possible = !(peer.os_code == os_refusing_recording && ((peer.bits >> 31) & 1u) != 0);
  const bool feature = setting_or<bool>(provider, "tq.features.sess_record", false);
  const bool auto_start =
      possible && !playback && feature &&
      setting_or<std::uint32_t>(provider, "tq.recording.auto_start.outgoing", 0) == 1;
  base::string_t folder;
  if (setting_or<std::uint32_t>(provider, "tq.recording.path_cfg", 1) == 2) {
    folder = setting_or<base::string_t>(provider, "tq.recording.path", base::string_t());
  } else {
    folder = default_folder ? default_folder() : data_locations::recordings_dir();
  }
  return outgoing_recording_packet_t(auto_start, folder);
}

}  // namespace app
