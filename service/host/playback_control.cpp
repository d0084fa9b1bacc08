#include "service/host/playback_control.h"

#include <cmath>
#include <limits>

#include "channels/recording/session_player.h"

namespace app {

void session_player_controls_t::set_paused(bool paused) { player_.set_paused(paused); }
void session_player_controls_t::set_speed(double speed) { player_.set_speed(speed); }
void session_player_controls_t::restart() { player_.restart(); }
void session_player_controls_t::seek(std::uint64_t position) { player_.seek(position); }
void session_player_controls_t::renderer_ready(bool ready) { player_.renderer_ready(ready); }

double playback_speed_from_wire(std::uint32_t value) { return value * 0.0001; }

std::uint32_t playback_speed_to_wire(double speed) {
  const double scaled = speed * playback_control_packet_t::speed_unit;
  if (!(scaled > 0)) return 0;
  constexpr double largest = std::numeric_limits<std::uint32_t>::max();
  if (scaled >= largest) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(scaled);
}

bool apply_playback_control(const playback_control_packet_t& packet, i_playback_player_t& player) {
  switch (packet.kind) {
    case playback_control_packet_t::kind_pause:
      player.set_paused(packet.flag);
      return true;
    case playback_control_packet_t::kind_speed:
      player.set_speed(playback_speed_from_wire(packet.value32));
      return true;
    case playback_control_packet_t::kind_restart:
      player.restart();
      return true;
    case playback_control_packet_t::kind_seek:
      player.seek(packet.value64);
      return true;
    case playback_control_packet_t::kind_switch:
      player.renderer_ready(packet.flag);
      return true;
    default:
      return false;
  }
}

playback_control_packet_t playback_state_report(std::uint64_t position, double speed, bool paused) {
  playback_control_packet_t packet(playback_control_packet_t::kind_status);
  packet.value64 = position;
  packet.value32 = playback_speed_to_wire(speed);
  packet.flag = paused;
  return packet;
}

std::uint32_t playback_open_failure_reason(std::int32_t open_result) {
  if (open_result == 1) return 15;
  if (open_result == 3) return 17;
  return 16;
}

}  // namespace app
