#include "channels/recording/player_state_machine.h"

#include <cmath>

#include "channels/recording/player_messages.h"
#include "channels/recording/recorded_packets.h"
#include "fiber/core_msgs.h"
#include "protocol/peer/feature_packets.h"

namespace app {

namespace {

template <class T>
T* as(fiber::msg_t* msg) {
  return fiber::msg_cast<T>(msg);
}

// Only for a message event_of took for a seek.
std::uint64_t seek_target_of(fiber::msg_t* msg) { return as<seek_msg_t>(msg)->target_ms; }

constexpr std::uint64_t stream_off_value = 2;
constexpr std::uint64_t stream_on_value = 4;

}  // namespace

player_state_machine_t::player_state_machine_t(std::uint64_t duration_ms, i_player_env_t* env)
    : logger_("player_state_machine"), env_(env), duration_(duration_ms) {
  for (std::uint8_t kind = 0; kind < 3; ++kind) {
    windows_[kind] = std::make_unique<sequence_window_t>(kind);
  }
  register_image_stream(windows_[image_stream_kind]->registry(), false);
  register_audio_stream(windows_[audio_stream_kind]->registry());
  request_next();
  env_->to_owner(fiber::msg_ref_t(new inject_status_msg_t(1, 0)));
}

base::string_t player_state_machine_t::state_name() const {
  static const char* const play_names[] = {"pstate_restart",       "pstate_flush",
                                           "pstate_wait_packet",   "pstate_wait_timer",
                                           "pstate_wait_renderer", "pstate_wait_packet_renderer"};
  static const char* const seek_names[] = {"sstate_restart", "sstate_flush", "sstate_wait_packet",
                                           "sstate_wait_renderer", "sstate_wait_packet_renderer"};
  switch (state_) {
    case state_idle:
      return "state_idle";
    case state_pause:
      return "state_pause";
    case state_pause_wait_packet:
      return "state_pause_wait_packet";
    case state_play:
      if (play_state_ < 0 || play_state_ > pstate_wait_packet_renderer) return "unknown";
      return base::string_t("state_play, ") + play_names[play_state_];
    case state_seek:
      if (seek_state_ < 0 || seek_state_ > sstate_wait_packet_renderer) return "unknown";
      return base::string_t("state_seek, ") + seek_names[seek_state_];
    default:
      return "unknown";
  }
}

// One row per state, sub-state (any for idle and the two pauses) and event.
// An event without a row is not one the state takes.
struct player_state_machine_t::transition_t {
  std::int32_t state;
  std::int32_t sub;
  event_t event;
  // None: taken and ignored.
  void (*act)(player_state_machine_t& m, fiber::msg_t* msg);
};

player_state_machine_t::event_t player_state_machine_t::event_of(fiber::msg_t* msg) {
  if (as<reset_playback_msg_t>(msg)) return event_reset;
  if (as<seek_msg_t>(msg)) return event_seek;
  if (as<pck_msg_t>(msg)) return event_packet;
  if (auto* paused = as<set_paused_msg_t>(msg)) return paused->paused ? event_pause : event_resume;
  if (auto* ready = as<renderer_ready_msg_t>(msg)) {
    return ready->ready ? event_renderer_ready : event_renderer_busy;
  }
  if (as<stream_finished_msg_t>(msg)) return event_finished;
  if (as<fiber::timer_msg_t>(msg)) return event_timer;
  if (as<reset_playback_ack_t>(msg)) return event_reset_ack;
  return event_other;
}

const player_state_machine_t::transition_t* player_state_machine_t::find_transition(
    std::int32_t state, std::int32_t sub, event_t event) {
  using m_t = player_state_machine_t;
  using msg_t = fiber::msg_t;
  constexpr std::int32_t any = -1;
  static const transition_t rows[] = {
      // Idle: after the end.
      {state_idle, any, event_reset,
       [](m_t& m, msg_t*) {
         m.restart_stream(false, false);
         m.state_ = state_play;
       }},
      {state_idle, any, event_seek,
       [](m_t& m, msg_t* msg) {
         m.seek_target_ = seek_target_of(msg);
         m.seek_from_pause_ = false;
         m.restart_stream(false, false);
         m.notify_seek(true);
         m.state_ = state_seek;
       }},

      // Playing, restarting the file.
      {state_play, pstate_restart, event_reset, nullptr},
      {state_play, pstate_restart, event_packet, nullptr},
      {state_play, pstate_restart, event_reset_ack,
       [](m_t& m, msg_t*) {
         m.env_->to_owner(fiber::msg_ref_t(new inject_status_msg_t(1, 0)));
         m.reset_windows();
         m.request_next();
         m.set_streams(false);
         m.clock_.reset();
         m.env_->to_owner(fiber::msg_ref_t(new get_renderer_state_msg_t));
         m.play_state_ = pstate_wait_packet_renderer;
       }},

      // Playing, draining the viewer's windows before a restart.
      {state_play, pstate_flush, event_reset, nullptr},
      {state_play, pstate_flush, event_pause, nullptr},
      {state_play, pstate_flush, event_resume, nullptr},
      {state_play, pstate_flush, event_seek,
       [](m_t& m, msg_t* msg) {
         m.seek_target_ = seek_target_of(msg);
         m.seek_from_pause_ = false;
         m.notify_seek(true);
         m.state_ = state_seek;
         m.seek_state_ = sstate_flush;
       }},
      {state_play, pstate_flush, event_packet,
       [](m_t& m, msg_t* msg) {
         m.store_packet(msg);
         m.clock_.seek(static_cast<std::int64_t>(m.packet_time_));
         m.show_now();
         m.drain_step(false);
       }},
      // The end of the file while draining: what never completes cannot
      // hold the restart up.
      {state_play, pstate_flush, event_finished, [](m_t& m, msg_t*) { m.drain_step(true); }},

      // Playing, waiting for the next packet.
      {state_play, pstate_wait_packet, event_reset,
       [](m_t& m, msg_t*) { m.restart_stream(false, false); }},
      {state_play, pstate_wait_packet, event_seek,
       [](m_t& m, msg_t* msg) { m.seek_request(seek_target_of(msg), false, sstate_wait_packet); }},
      {state_play, pstate_wait_packet, event_packet,
       [](m_t& m, msg_t* msg) {
         m.store_packet(msg);
         if (m.clock_before_packet()) {
           m.arm_timer();
           m.play_state_ = pstate_wait_timer;
         } else {
           m.show_now();
           m.request_next();
         }
       }},
      {state_play, pstate_wait_packet, event_pause,
       [](m_t& m, msg_t*) {
         m.clock_.pause();
         m.state_ = state_pause_wait_packet;
       }},
      {state_play, pstate_wait_packet, event_renderer_busy,
       [](m_t& m, msg_t*) { m.play_state_ = pstate_wait_packet_renderer; }},
      {state_play, pstate_wait_packet, event_finished, [](m_t& m, msg_t*) { m.finish(); }},

      // Playing, holding a packet until its time.
      {state_play, pstate_wait_timer, event_reset,
       [](m_t& m, msg_t*) {
         m.cancel_timer();
         m.restart_stream(true, true);
       }},
      {state_play, pstate_wait_timer, event_seek,
       [](m_t& m, msg_t* msg) {
         const std::uint64_t to = seek_target_of(msg);
         if (std::llabs(m.position() - static_cast<std::int64_t>(to)) < seek_threshold_ms) return;
         m.cancel_timer();
         m.state_ = state_seek;
         m.seek_from_pause_ = false;
         m.seek_target_ = to;
         m.notify_seek(true);
         if (static_cast<std::int64_t>(to) < m.position()) {
           m.restart_stream(true, true);
         } else {
           m.inject_current();
           m.request_next();
           m.set_streams(true);
           m.injected_ = 1;
           m.seek_state_ = sstate_wait_packet;
         }
       }},
      {state_play, pstate_wait_timer, event_timer,
       [](m_t& m, msg_t*) {
         m.report_time(static_cast<std::uint64_t>(m.position()), false);
         if (m.clock_before_packet()) {
           m.arm_timer();
         } else {
           m.inject_current();
           m.request_next();
           m.play_state_ = pstate_wait_packet;
         }
       }},
      {state_play, pstate_wait_timer, event_pause,
       [](m_t& m, msg_t*) {
         m.cancel_timer();
         m.show_now();
         m.clock_.pause();
         m.state_ = state_pause;
       }},
      {state_play, pstate_wait_timer, event_renderer_busy,
       [](m_t& m, msg_t*) {
         m.cancel_timer();
         m.play_state_ = pstate_wait_renderer;
       }},

      // Playing, holding a packet until the renderer is ready.
      {state_play, pstate_wait_renderer, event_reset,
       [](m_t& m, msg_t*) { m.restart_stream(true, true); }},
      {state_play, pstate_wait_renderer, event_seek,
       [](m_t& m, msg_t* msg) { m.seek_request(seek_target_of(msg), true, sstate_wait_renderer); }},
      {state_play, pstate_wait_renderer, event_pause,
       [](m_t& m, msg_t*) {
         m.inject_current();
         m.report_time(static_cast<std::uint64_t>(m.position()), false);
         m.clock_.pause();
         m.state_ = state_pause;
       }},
      {state_play, pstate_wait_renderer, event_renderer_ready,
       [](m_t& m, msg_t*) {
         if (m.clock_before_packet()) {
           m.arm_timer();
           m.play_state_ = pstate_wait_timer;
         } else {
           m.show_now();
           m.request_next();
           m.play_state_ = pstate_wait_packet;
         }
       }},

      // Playing, waiting for both a packet and the renderer.
      {state_play, pstate_wait_packet_renderer, event_reset,
       [](m_t& m, msg_t*) { m.restart_stream(false, false); }},
      {state_play, pstate_wait_packet_renderer, event_seek,
       [](m_t& m, msg_t* msg) {
         m.seek_request(seek_target_of(msg), false, sstate_wait_packet_renderer);
       }},
      {state_play, pstate_wait_packet_renderer, event_packet,
       [](m_t& m, msg_t* msg) {
         m.store_packet(msg);
         m.play_state_ = pstate_wait_renderer;
       }},
      {state_play, pstate_wait_packet_renderer, event_pause,
       [](m_t& m, msg_t*) {
         m.report_time(static_cast<std::uint64_t>(m.position()), false);
         m.clock_.pause();
         m.state_ = state_pause_wait_packet;
       }},
      {state_play, pstate_wait_packet_renderer, event_renderer_ready,
       [](m_t& m, msg_t*) { m.play_state_ = pstate_wait_packet; }},
      {state_play, pstate_wait_packet_renderer, event_finished,
       [](m_t& m, msg_t*) { m.finish(); }},

      // Paused with a packet held.
      {state_pause, any, event_reset,
       [](m_t& m, msg_t*) {
         m.restart_stream(false, true);
         m.state_ = state_play;
       }},
      {state_pause, any, event_seek,
       [](m_t& m, msg_t* msg) { m.seek_from_pause(seek_target_of(msg), true); }},
      {state_pause, any, event_packet,
       [](m_t& m, msg_t*) { m.logger_.error("a packet while paused is dropped"); }},
      {state_pause, any, event_resume,
       [](m_t& m, msg_t*) {
         m.clock_.resume();
         m.request_next();
         m.state_ = state_play;
         m.play_state_ = m.ready_play_state();
       }},

      // Paused while a packet is asked for.
      {state_pause_wait_packet, any, event_reset,
       [](m_t& m, msg_t*) {
         m.restart_stream(false, false);
         m.state_ = state_play;
       }},
      {state_pause_wait_packet, any, event_seek,
       [](m_t& m, msg_t* msg) { m.seek_from_pause(seek_target_of(msg), false); }},
      {state_pause_wait_packet, any, event_packet,
       [](m_t& m, msg_t* msg) {
         m.store_packet(msg);
         m.inject_current();
         m.state_ = state_pause;
       }},
      {state_pause_wait_packet, any, event_resume,
       [](m_t& m, msg_t*) {
         m.clock_.resume();
         m.state_ = state_play;
         m.play_state_ = m.ready_play_state();
       }},
      {state_pause_wait_packet, any, event_finished, [](m_t& m, msg_t*) { m.finish(); }},

      // Seeking, restarting the file.
      {state_seek, sstate_restart, event_packet, nullptr},
      {state_seek, sstate_restart, event_seek, [](m_t& m, msg_t* msg) { m.retarget(msg); }},
      {state_seek, sstate_restart, event_reset_ack,
       [](m_t& m, msg_t*) {
         m.clock_.reset();
         m.reset_windows();
         m.set_streams(true);
         m.env_->to_owner(fiber::msg_ref_t(new inject_status_msg_t(1, 0)));
         m.injected_ = 0;
         m.request_next();
         m.seek_state_ = m.ready_seek_state();
       }},

      // Seeking, draining before a restart.
      {state_seek, sstate_flush, event_pause, nullptr},
      {state_seek, sstate_flush, event_resume, nullptr},
      {state_seek, sstate_flush, event_reset,
       [](m_t& m, msg_t*) {
         m.notify_seek(false);
         m.state_ = state_play;
         m.play_state_ = pstate_flush;
       }},
      {state_seek, sstate_flush, event_seek, [](m_t& m, msg_t* msg) { m.retarget(msg); }},
      {state_seek, sstate_flush, event_packet,
       [](m_t& m, msg_t* msg) {
         m.fast_forward_to(msg);
         m.inject_current();
         if (m.all_drained()) {
           m.env_->to_reader(fiber::msg_ref_t(new reset_playback_msg_t));
           m.flush_streams();
           m.seek_state_ = sstate_restart;
         } else {
           m.request_next();
         }
       }},
      {state_seek, sstate_flush, event_finished, [](m_t& m, msg_t*) { m.finish(); }},

      // Seeking forward, waiting for the next packet.
      {state_seek, sstate_wait_packet, event_reset,
       [](m_t& m, msg_t*) { m.abandon_seek(false); }},
      {state_seek, sstate_wait_packet, event_seek,
       [](m_t& m, msg_t* msg) { m.retarget_or_restart(msg, false); }},
      {state_seek, sstate_wait_packet, event_packet,
       [](m_t& m, msg_t* msg) {
         m.fast_forward_to(msg);
         if (m.injected_ >= packets_per_renderer_check) {
           m.env_->to_owner(fiber::msg_ref_t(new get_renderer_state_msg_t));
           m.seek_state_ = sstate_wait_renderer;
           return;
         }
         m.inject_current();
         m.request_next();
         if (m.packet_time_ < m.seek_target_) return;
         m.seek_done();
         if (m.seek_from_pause_) {
           m.state_ = state_pause_wait_packet;
         } else {
           m.state_ = state_play;
           m.play_state_ = pstate_wait_packet;
         }
       }},
      {state_seek, sstate_wait_packet, event_pause,
       [](m_t& m, msg_t*) { m.end_seek_paused(true, false, pstate_wait_packet); }},
      {state_seek, sstate_wait_packet, event_resume,
       [](m_t& m, msg_t*) { m.end_seek_paused(false, false, pstate_wait_packet); }},
      {state_seek, sstate_wait_packet, event_renderer_busy,
       [](m_t& m, msg_t*) { m.seek_state_ = sstate_wait_packet_renderer; }},
      {state_seek, sstate_wait_packet, event_finished, [](m_t& m, msg_t*) { m.finish(); }},

      // Seeking forward, holding a packet until the renderer is ready.
      {state_seek, sstate_wait_renderer, event_reset,
       [](m_t& m, msg_t*) { m.abandon_seek(true); }},
      {state_seek, sstate_wait_renderer, event_seek,
       [](m_t& m, msg_t* msg) { m.retarget_or_restart(msg, true); }},
      {state_seek, sstate_wait_renderer, event_pause,
       [](m_t& m, msg_t*) { m.end_seek_paused(true, true, pstate_wait_renderer); }},
      {state_seek, sstate_wait_renderer, event_resume,
       [](m_t& m, msg_t*) { m.end_seek_paused(false, true, pstate_wait_renderer); }},
      {state_seek, sstate_wait_renderer, event_renderer_ready,
       [](m_t& m, msg_t*) {
         m.injected_ = 0;
         m.inject_current();
         m.request_next();
         m.seek_state_ = sstate_wait_packet;
       }},

      // Seeking forward, waiting for both a packet and the renderer.
      {state_seek, sstate_wait_packet_renderer, event_reset,
       [](m_t& m, msg_t*) { m.abandon_seek(false); }},
      {state_seek, sstate_wait_packet_renderer, event_seek,
       [](m_t& m, msg_t* msg) { m.retarget_or_restart(msg, false); }},
      {state_seek, sstate_wait_packet_renderer, event_packet,
       [](m_t& m, msg_t* msg) {
         m.fast_forward_to(msg);
         if (m.packet_time_ < m.seek_target_) {
           m.seek_state_ = sstate_wait_renderer;
           return;
         }
         m.report_time(static_cast<std::uint64_t>(m.position()), true);
         m.set_streams(false);
         m.notify_seek(false);
         if (m.seek_from_pause_) {
           m.clock_.pause();
           m.state_ = state_pause;
         } else {
           m.state_ = state_play;
           m.play_state_ = pstate_wait_renderer;
         }
       }},
      {state_seek, sstate_wait_packet_renderer, event_pause,
       [](m_t& m, msg_t*) { m.end_seek_paused(true, false, pstate_wait_packet_renderer); }},
      {state_seek, sstate_wait_packet_renderer, event_resume,
       [](m_t& m, msg_t*) { m.end_seek_paused(false, false, pstate_wait_packet_renderer); }},
      {state_seek, sstate_wait_packet_renderer, event_renderer_ready,
       [](m_t& m, msg_t*) { m.seek_state_ = sstate_wait_packet; }},
      {state_seek, sstate_wait_packet_renderer, event_finished,
       [](m_t& m, msg_t*) { m.finish(); }},
  };
  for (const transition_t& row : rows) {
    if (row.state == state && (row.sub == any || row.sub == sub) && row.event == event) {
      return &row;
    }
  }
  return nullptr;
}

void player_state_machine_t::handle(const fiber::msg_ref_t& ref) {
  fiber::msg_t* msg = ref.get();
  if (!msg) return;
  if (auto* speed = as<set_speed_msg_t>(msg)) {
    if (state_ == state_play && play_state_ == pstate_restart) {
      logger_.error("unexpected %s in %s", msg->name().c_str(), state_name().c_str());
      return;
    }
    clock_.set_rate(speed->rate);
    return;
  }
  if (auto* ready = as<renderer_ready_msg_t>(msg)) renderer_ready_ = ready->ready;
  if (auto* timer = as<fiber::timer_msg_t>(msg); timer && timer->timer_id != timer_id_) {
    return;  // a cancelled timer whose expiry was already on its way
  }
  const std::int32_t sub = state_ == state_play   ? play_state_
                           : state_ == state_seek ? seek_state_
                                                  : -1;
  if (const transition_t* row = find_transition(state_, sub, event_of(msg))) {
    if (row->act != nullptr) row->act(*this, msg);
    return;
  }
  // Idle and paused pass over the rest; a pause value without a row of its
  // own is no error.
  if ((state_ == state_play || state_ == state_seek) && !as<set_paused_msg_t>(msg)) {
    logger_.error("unexpected %s in %s", msg->name().c_str(), state_name().c_str());
  }
}

void player_state_machine_t::finish() {
  report_time(duration_, true);
  state_ = state_idle;
}

void player_state_machine_t::drain_step(bool finished) {
  if (all_drained() || finished) {
    env_->to_reader(fiber::msg_ref_t(new reset_playback_msg_t));
    flush_streams();
    play_state_ = seek_state_ = pstate_restart;
  } else {
    request_next();
  }
}

void player_state_machine_t::retarget(fiber::msg_t* msg) {
  seek_target_ = as<seek_msg_t>(msg)->target_ms;
  notify_seek(true);
}

void player_state_machine_t::retarget_or_restart(fiber::msg_t* msg, bool inject_now) {
  // An earlier target starts over from the file's beginning.
  retarget(msg);
  if (static_cast<std::int64_t>(seek_target_) < position()) {
    restart_stream(inject_now, inject_now);
  }
}

void player_state_machine_t::abandon_seek(bool inject_now) {
  notify_seek(false);
  restart_stream(inject_now, inject_now);
  state_ = state_play;
}

void player_state_machine_t::end_seek_paused(bool paused, bool inject_now,
                                             std::int32_t play_sub_state) {
  if (inject_now) inject_current();
  seek_done();
  clock_.set_paused(paused);
  if (play_sub_state == pstate_wait_renderer) {
    state_ = paused ? state_pause : state_play;
  } else {
    state_ = paused ? state_pause_wait_packet : state_play;
  }
  play_state_ = play_sub_state;
}

void player_state_machine_t::seek_from_pause(std::uint64_t target, bool request_more) {
  seek_target_ = target;
  if (std::llabs(position() - static_cast<std::int64_t>(target)) < seek_threshold_ms) return;
  seek_from_pause_ = true;
  notify_seek(true);
  state_ = state_seek;
  if (static_cast<std::int64_t>(target) < position()) {
    restart_stream(false, request_more);
    return;
  }
  injected_ = 0;
  if (request_more) request_next();
  set_streams(true);
  seek_state_ = ready_seek_state();
}

bool player_state_machine_t::all_drained() const {
  for (const auto& window : windows_) {
    if (!window->is_drained()) return false;
  }
  return true;
}

void player_state_machine_t::reset_windows() {
  for (auto& window : windows_) window->reset_state();
}

void player_state_machine_t::request_next() { env_->to_reader(fiber::msg_ref_t(new next_msg_t)); }

void player_state_machine_t::store_packet(const fiber::msg_t* msg) {
  const auto* pck = static_cast<const pck_msg_t*>(msg);
  current_packet_ = pck->packet;
  packet_time_ = pck->time_ms;
}

void player_state_machine_t::arm_timer() {
  const std::int64_t now = position();
  const std::int64_t ahead = now < static_cast<std::int64_t>(packet_time_)
                                 ? static_cast<std::int64_t>(packet_time_) - now
                                 : 0;
  const double scaled = static_cast<double>(ahead) / clock_.rate();
  std::uint32_t delay = max_timer_ms;
  if (std::isfinite(scaled) && scaled >= 0 && scaled <= max_timer_ms) {
    delay = static_cast<std::uint32_t>(scaled);
  }
  timer_id_ = env_->add_timer(delay);
}

void player_state_machine_t::cancel_timer() {
  if (timer_id_ != 0) env_->cancel_timer(timer_id_);
  timer_id_ = 0;
}

void player_state_machine_t::report_time(std::uint64_t time_ms, bool force) {
  const std::int64_t now = report_clock_.position();
  if (!force && now - last_report_ <= report_interval_ms) return;
  env_->to_owner(fiber::msg_ref_t(new inject_time_msg_t(time_ms)));
  last_report_ = now;
}

void player_state_machine_t::inject_current() {
  if (!current_packet_.is_valid()) return;
  base::auto_blob_t packet = current_packet_;
  std::int32_t result = sequence_window_t::refused;
  for (auto& window : windows_) {
    result = window->admit_packet(packet);
    if (result != sequence_window_t::refused) break;
  }
  if (result == sequence_window_t::admitted) {
    env_->to_owner(fiber::msg_ref_t(new inject_msg_t(packet)));
    ++injected_;
  } else if (result == sequence_window_t::refused) {
    logger_.debug("packet 0x%02x skipped", packet.size() ? packet.data()[0] : 0);
  } else {
    // Placed past the viewer's window it would be taken for another number.
    logger_.warning("packet 0x%02x dropped: its number leaves the window",
                    packet.size() ? packet.data()[0] : 0);
  }
}

void player_state_machine_t::show_now() {
  report_time(static_cast<std::uint64_t>(position()), false);
  inject_current();
}

void player_state_machine_t::fast_forward_to(const fiber::msg_t* pck) {
  store_packet(pck);
  clock_.seek(static_cast<std::int64_t>(packet_time_));
  report_time(static_cast<std::uint64_t>(position()), false);
}

void player_state_machine_t::inject_control(std::uint8_t kind, std::uint64_t value) {
  std::uint8_t slot = 0;
  if (windows_[kind]->next_insert_slot(slot) != sequence_window_t::admitted) return;
  const feature_control_packet_t control(kind, slot, value);
  env_->to_owner(
      fiber::msg_ref_t(new inject_msg_t(serialize_to_blob(windows_[kind]->registry(), control))));
}

void player_state_machine_t::set_streams(bool off) {
  logger_.info(off ? "Disabling" : "Enabling");
  inject_control(image_stream_kind, off ? stream_off_value : stream_on_value);
  inject_control(audio_stream_kind, off ? stream_off_value : stream_on_value);
}

void player_state_machine_t::flush_streams() {
  for (std::uint8_t kind = 0; kind < 3; ++kind) inject_control(kind, stream_reset_flag);
}

void player_state_machine_t::notify_seek(bool seeking) {
  env_->to_owner(fiber::msg_ref_t(new inject_seek_status_t(seek_target_, seeking)));
}

void player_state_machine_t::seek_done() {
  set_streams(false);
  notify_seek(false);
  report_time(static_cast<std::uint64_t>(position()), true);
}

void player_state_machine_t::restart_stream(bool inject_now, bool request_more) {
  for (auto& window : windows_) window->begin_drain();
  const bool drained = all_drained();
  if (!drained && inject_now) inject_current();
  if (drained) {
    env_->to_reader(fiber::msg_ref_t(new reset_playback_msg_t));
    flush_streams();
    play_state_ = pstate_restart;
    seek_state_ = sstate_restart;
    return;
  }
  if (request_more) request_next();
  play_state_ = pstate_flush;
  seek_state_ = sstate_flush;
}

void player_state_machine_t::seek_request(std::uint64_t target, bool inject_now,
                                          std::int32_t forward_sub_state) {
  if (std::llabs(position() - static_cast<std::int64_t>(target)) < seek_threshold_ms) return;
  state_ = state_seek;
  seek_from_pause_ = false;
  seek_target_ = target;
  notify_seek(true);
  if (static_cast<std::int64_t>(target) < position()) {
    restart_stream(inject_now, inject_now);
    return;
  }
  set_streams(true);
  injected_ = 0;
  seek_state_ = forward_sub_state;
}

}  // namespace app
