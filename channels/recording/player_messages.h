#pragma once
// Messages between the session player's object, its player and reader
// fibers and the owner that shows the playback.

#include <cstdint>

#include "base/memory/blob.h"
#include "fiber/msg.h"

namespace app {

class set_speed_msg_t : public fiber::message_t<set_speed_msg_t> {
 public:
  static constexpr const char msg_name[] = "set_speed_msg_t";
  explicit set_speed_msg_t(double rate = 1.0) : rate(rate) {}
  FIBER_MSG_FIELDS(rate)
  double rate;
};

class set_paused_msg_t : public fiber::message_t<set_paused_msg_t> {
 public:
  static constexpr const char msg_name[] = "set_paused_msg_t";
  explicit set_paused_msg_t(bool paused = false) : paused(paused) {}
  FIBER_MSG_FIELDS(paused)
  bool paused;
};

class seek_msg_t : public fiber::message_t<seek_msg_t> {
 public:
  static constexpr const char msg_name[] = "seek_msg_t";
  explicit seek_msg_t(std::uint64_t target_ms = 0) : target_ms(target_ms) {}
  FIBER_MSG_FIELDS(target_ms)
  std::uint64_t target_ms;
};

class renderer_ready_msg_t : public fiber::message_t<renderer_ready_msg_t> {
 public:
  static constexpr const char msg_name[] = "renderer_ready_msg_t";
  explicit renderer_ready_msg_t(bool ready = true) : ready(ready) {}
  FIBER_MSG_FIELDS(ready)
  bool ready;
};

// Restart (to the player fiber) or rewind (to the reader fiber).
class reset_playback_msg_t : public fiber::message_t<reset_playback_msg_t> {
 public:
  static constexpr const char msg_name[] = "reset_playback_msg_t";
};

class reset_playback_ack_t : public fiber::message_t<reset_playback_ack_t> {
 public:
  static constexpr const char msg_name[] = "reset_playback_ack_t";
};

class next_msg_t : public fiber::message_t<next_msg_t> {
 public:
  static constexpr const char msg_name[] = "next_msg_t";
};

class pck_msg_t : public fiber::message_t<pck_msg_t> {
 public:
  static constexpr const char msg_name[] = "pck_msg_t";
  pck_msg_t(const base::auto_blob_t& packet, std::uint64_t time_ms)
      : packet(packet), time_ms(time_ms) {}
  FIBER_MSG_FIELDS(packet, time_ms)
  base::auto_blob_t packet;
  std::uint64_t time_ms;
};

class stream_finished_msg_t : public fiber::message_t<stream_finished_msg_t> {
 public:
  static constexpr const char msg_name[] = "stream_finished_msg_t";
};

class inject_msg_t : public fiber::message_t<inject_msg_t> {
 public:
  static constexpr const char msg_name[] = "inject_msg_t";
  explicit inject_msg_t(const base::auto_blob_t& packet) : packet(packet) {}
  FIBER_MSG_FIELDS(packet)
  base::auto_blob_t packet;
};

// Status 1: playback (re)started from the beginning; 0 with a code: the
// reader failed.
class inject_status_msg_t : public fiber::message_t<inject_status_msg_t> {
 public:
  static constexpr const char msg_name[] = "inject_status_msg_t";
  inject_status_msg_t(std::int32_t status, std::int32_t code) : status(status), code(code) {}
  FIBER_MSG_FIELDS(status, code)
  std::int32_t status;
  std::int32_t code;
};

class inject_time_msg_t : public fiber::message_t<inject_time_msg_t> {
 public:
  static constexpr const char msg_name[] = "inject_time_msg_t";
  explicit inject_time_msg_t(std::uint64_t position_ms) : position_ms(position_ms) {}
  FIBER_MSG_FIELDS(position_ms)
  std::uint64_t position_ms;
};

class inject_seek_status_t : public fiber::message_t<inject_seek_status_t> {
 public:
  static constexpr const char msg_name[] = "inject_seek_status_t";
  inject_seek_status_t(std::uint64_t target_ms, bool seeking)
      : target_ms(target_ms), seeking(seeking) {}
  FIBER_MSG_FIELDS(target_ms, seeking)
  std::uint64_t target_ms;
  bool seeking;
};

class get_renderer_state_msg_t : public fiber::message_t<get_renderer_state_msg_t> {
 public:
  static constexpr const char msg_name[] = "get_renderer_state_msg_t";
};

}  // namespace app
