#pragma once
// The outgoing session's recording request at its start: whether the
// service records the session at once, and into which folder.

#include <functional>

#include "base/strings/string.h"
#include "config/store/config_provider.h"
#include "protocol/records/capabilities.h"
#include "protocol/session/action_packets.h"

namespace app {

// A peer of this system code with capability bit 31 refuses recordings.
inline constexpr std::uint16_t os_refusing_recording = 5;

// `default_folder` gives the user's recordings directory (tests pass their
// own); the folder of "tq.recording.path" counts when "tq.recording.path_cfg"
// is 2.
outgoing_recording_packet_t outgoing_recording_start(
    config::config_provider_t* provider, const capabilities_t& peer, bool playback,
    const std::function<base::string_t()>& default_folder = {});

}  // namespace app
