#pragma once
// Times recorded packets for the viewer: asks the reader for one packet at
// a time, holds it until the playback clock reaches its time, renumbers it
// into the viewer's numbering and hands it to the owner. Serves pause,
// speed, restart and seek; a forward seek replays without waiting, with the
// viewer's streams off, and waits for the viewer's renderer every 101
// packets. Runs on the player fiber; its only inputs are messages.

#include <cstdint>
#include <memory>

#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "base/time/clock.h"
#include "channels/recording/sequence_window.h"
#include "fiber/msg.h"

namespace app {

// Where the machine's output goes; the fiber body posts, tests collect.
class i_player_env_t {
 public:
  virtual ~i_player_env_t() = default;
  virtual void to_owner(const fiber::msg_ref_t& msg) = 0;
  virtual void to_reader(const fiber::msg_ref_t& msg) = 0;
  // A timer whose expiry comes back as fiber::timer_msg_t with the id.
  virtual std::uint32_t add_timer(std::uint32_t delay_ms) = 0;
  virtual void cancel_timer(std::uint32_t id) = 0;
};

class player_state_machine_t {
 public:
  enum state_t : std::int32_t {
    state_idle = 0,
    state_play = 1,
    state_pause = 2,
    state_pause_wait_packet = 3,
    state_seek = 4,
  };
  enum play_state_t : std::int32_t {
    pstate_restart = 0,
    pstate_flush = 1,
    pstate_wait_packet = 2,
    pstate_wait_timer = 3,
    pstate_wait_renderer = 4,
    pstate_wait_packet_renderer = 5,
  };
  enum seek_state_t : std::int32_t {
    sstate_restart = 0,
    sstate_flush = 1,
    sstate_wait_packet = 2,
    sstate_wait_renderer = 3,
    sstate_wait_packet_renderer = 4,
  };
  static constexpr std::uint32_t max_timer_ms = 25;
  static constexpr std::int64_t seek_threshold_ms = 1000;
  static constexpr std::int64_t report_interval_ms = 200;
  // Packets a forward seek injects before it asks for the renderer.
  static constexpr std::int32_t packets_per_renderer_check = 101;

  player_state_machine_t(std::uint64_t duration_ms, i_player_env_t* env);

  void handle(const fiber::msg_ref_t& msg);

  std::int32_t state() const { return state_; }
  std::int32_t play_state() const { return play_state_; }
  std::int32_t seek_state() const { return seek_state_; }
  base::string_t state_name() const;
  const base::scaled_clock_t& clock() const { return clock_; }
  std::int32_t injected() const { return injected_; }
  const sequence_window_t& window(std::uint32_t kind) const { return *windows_[kind]; }

 private:
  // What a message is to the transition table.
  enum event_t : std::int32_t {
    event_reset,
    event_seek,
    event_packet,
    event_pause,
    event_resume,
    event_renderer_ready,
    event_renderer_busy,
    event_finished,
    event_timer,
    event_reset_ack,
    event_other,
  };
  struct transition_t;
  static event_t event_of(fiber::msg_t* msg);
  // The row of the state, sub-state and event; none when the state does
  // not take the event.
  static const transition_t* find_transition(std::int32_t state, std::int32_t sub, event_t event);

  // Steps shared by rows of the table.
  void finish();
  void drain_step(bool finished);
  void retarget(fiber::msg_t* msg);
  void retarget_or_restart(fiber::msg_t* msg, bool inject_now);
  void abandon_seek(bool inject_now);
  void end_seek_paused(bool paused, bool inject_now, std::int32_t play_sub_state);

  std::int64_t position() const { return clock_.position(); }
  bool clock_before_packet() const { return position() < static_cast<std::int64_t>(packet_time_); }
  bool all_drained() const;
  void reset_windows();

  void request_next();
  void store_packet(const fiber::msg_t* pck);
  void arm_timer();
  void cancel_timer();
  void report_time(std::uint64_t time_ms, bool force);
  void inject_current();
  void show_now();
  void fast_forward_to(const fiber::msg_t* pck);
  void inject_control(std::uint8_t kind, std::uint64_t value);
  void set_streams(bool off);
  void flush_streams();
  void notify_seek(bool seeking);
  void seek_done();
  void restart_stream(bool inject_now, bool request_more);
  void seek_request(std::uint64_t target, bool inject_now, std::int32_t forward_sub_state);
  void seek_from_pause(std::uint64_t target, bool request_more);
  std::int32_t ready_play_state() const {
    return renderer_ready_ ? pstate_wait_packet : pstate_wait_packet_renderer;
  }
  std::int32_t ready_seek_state() const {
    return renderer_ready_ ? sstate_wait_packet : sstate_wait_packet_renderer;
  }

  base::logger_t logger_;
  i_player_env_t* env_;
  std::int32_t state_ = state_play;
  std::int32_t play_state_ = pstate_wait_packet;
  std::int32_t seek_state_ = sstate_restart;
  base::scaled_clock_t clock_;
  base::scaled_clock_t report_clock_;
  std::uint32_t timer_id_ = 0;
  base::auto_blob_t current_packet_;
  std::uint64_t duration_;
  std::uint64_t packet_time_ = 0;
  std::uint64_t seek_target_ = 0;
  std::int64_t last_report_ = 0;
  bool renderer_ready_ = true;
  std::int32_t injected_ = 0;
  bool seek_from_pause_ = false;
  std::unique_ptr<sequence_window_t> windows_[3];
};

}  // namespace app
