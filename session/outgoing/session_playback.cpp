#include "session/outgoing/session_playback.h"

#include "session/outgoing/session_wire.h"

namespace app {

session_playback_t::session_playback_t(i_packet_link_t* service_link, i_session_ui_t* ui)
    : logger_("session.out"), service_link_(service_link), ui_(ui) {}

void session_playback_t::send(const tqnet::packet_t& packet) {
  service_link_->send(packet, outgoing::service_queue, default_channel);
}

void session_playback_t::on_status(const base::auto_acquire_t<playback_control_packet_t>& packet) {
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
      send(answer);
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

void session_playback_t::set_paused(bool paused) {
  playback_control_packet_t packet(playback_control_packet_t::kind_pause);
  packet.flag = paused;
  send(packet);
}

void session_playback_t::set_speed(float factor) {
  playback_control_packet_t packet(playback_control_packet_t::kind_speed);
  const float scaled = factor * static_cast<float>(playback_control_packet_t::speed_unit);
  packet.value32 = scaled > 0.0f && scaled < 4294967040.0f ? static_cast<std::uint32_t>(scaled) : 0;
  send(packet);
}

void session_playback_t::restart() {
  logger_.info("playback restarted");
  send(playback_control_packet_t(playback_control_packet_t::kind_restart));
}

void session_playback_t::seek(double fraction) {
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
  send(packet);
}

}  // namespace app
