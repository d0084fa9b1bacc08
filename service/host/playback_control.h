#pragma once
// The playback host's translation between the frontend's playback packet
// (0x2b, speeds as speed x 10000) and the session player.

#include <cstdint>

#include "protocol/session/action_packets.h"

namespace app {

class session_player_t;

// What the frontend's controls reach.
class i_playback_player_t {
 public:
  virtual ~i_playback_player_t() = default;
  virtual void set_paused(bool paused) = 0;
  virtual void set_speed(double speed) = 0;
  virtual void restart() = 0;
  virtual void seek(std::uint64_t position) = 0;
  virtual void renderer_ready(bool ready) = 0;
};

// The service's session player behind the controls.
class session_player_controls_t : public i_playback_player_t {
 public:
  explicit session_player_controls_t(session_player_t& player) : player_(player) {}
  void set_paused(bool paused) override;
  void set_speed(double speed) override;
  void restart() override;
  void seek(std::uint64_t position) override;
  void renderer_ready(bool ready) override;

 private:
  session_player_t& player_;
};

double playback_speed_from_wire(std::uint32_t value);
// Truncated; speeds below 0 (or not a number) give 0, huge ones the largest value.
std::uint32_t playback_speed_to_wire(double speed);

// Kinds 1 pause, 2 speed, 4 restart, 5 seek, 6 renderer ready; false for
// any other kind, which changes nothing.
bool apply_playback_control(const playback_control_packet_t& packet, i_playback_player_t& player);

// Kind 0: position, speed and paused flag.
playback_control_packet_t playback_state_report(std::uint64_t position, double speed, bool paused);

// The end reason for a recording that did not open: 15 "playback_file_not_found"
// (1), 17 "playback_file_invalid" (3), else 16 "playback_file_damaged".
std::uint32_t playback_open_failure_reason(std::int32_t open_result);

}  // namespace app
