#include "session/outgoing/outgoing_session.h"

#include "session/outgoing/outgoing_session_parts.h"

namespace app {

using namespace outgoing;

void outgoing_session_t::on_playback_status(const ref_t<playback_control_packet_t>& packet) {
  switch (packet->kind) {
    case playback_control_packet_t::kind_status: {
      {
        std::lock_guard<std::mutex> guard(lock_);
        recording_length_ = packet->value64;
      }
      ui_->playback_progress(0, packet->value64);
      break;
    }
    case playback_control_packet_t::kind_message_value:
      ui_->playback_progress(1, packet->value64);
      break;
    case playback_control_packet_t::kind_message: {
      // The headless screen is never paused.
      playback_control_packet_t answer(playback_control_packet_t::kind_switch);
      answer.flag = true;
      send_service(answer);
      break;
    }
    case playback_control_packet_t::kind_message_flag_value:
      if (packet->flag) {
        ui_->playback_progress(2, packet->value64);
        ui_->playback_progress(3, 1);
      } else {
        ui_->playback_progress(3, 0);
      }
      break;
    default:
      break;
  }
}

void outgoing_session_t::set_paused(bool paused) {
  playback_control_packet_t packet(playback_control_packet_t::kind_pause);
  packet.flag = paused;
  send_service(packet);
}

void outgoing_session_t::set_speed(float factor) {
  playback_control_packet_t packet(playback_control_packet_t::kind_speed);
  const float scaled = factor * static_cast<float>(playback_control_packet_t::speed_unit);
  packet.value32 = scaled > 0.0f && scaled < 4294967040.0f ? static_cast<std::uint32_t>(scaled) : 0;
  send_service(packet);
}

void outgoing_session_t::restart() {
  logger_.info("playback restarted");
  send_service(playback_control_packet_t(playback_control_packet_t::kind_restart));
}

void outgoing_session_t::seek(double fraction) {
  playback_control_packet_t packet(playback_control_packet_t::kind_seek);
  std::uint64_t length = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    length = recording_length_;
  }
  if (fraction < 0.0) fraction = 0.0;
  if (fraction > 1.0) fraction = 1.0;
  packet.value64 = static_cast<std::uint64_t>(static_cast<double>(length) * fraction);
  logger_.info("seek to %.3f", fraction);
  send_service(packet);
}

}  // namespace app
