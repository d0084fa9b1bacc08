#include "session/channels/recording/player_state_machine.h"

#include <cmath>

#include "fiber/core_msgs.h"
#include "protocol/peer/feature_packets.h"
#include "session/channels/recording/player_messages.h"
#include "session/channels/recording/recorded_packets.h"

namespace app {

namespace {

template <class T>
T* as(fiber::msg_t* msg) {
  return fiber::msg_cast<T>(msg);
}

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
  bool taken = true;
  switch (state_) {
    case state_idle:
      handle_idle(msg);
      return;
    case state_pause:
      handle_pause(msg, false);
      return;
    case state_pause_wait_packet:
      handle_pause(msg, true);
      return;
    case state_play:
      taken = handle_play(msg);
      break;
    case state_seek:
      taken = handle_seek(msg);
      break;
    default:
      return;
  }
  // A pause value without a row of its own is no error.
  if (!taken && !as<set_paused_msg_t>(msg)) {
    logger_.error("unexpected %s in %s", msg->name().c_str(), state_name().c_str());
  }
}

bool player_state_machine_t::handle_idle(fiber::msg_t* msg) {
  if (as<reset_playback_msg_t>(msg)) {
    restart_stream(false, false);
    state_ = state_play;
  } else if (auto* seek = as<seek_msg_t>(msg)) {
    seek_target_ = seek->target_ms;
    seek_from_pause_ = false;
    restart_stream(false, false);
    notify_seek(true);
    state_ = state_seek;
  } else {
    return false;
  }
  return true;
}

bool player_state_machine_t::handle_play(fiber::msg_t* msg) {
  auto* paused = as<set_paused_msg_t>(msg);
  auto* ready = as<renderer_ready_msg_t>(msg);
  auto* seek = as<seek_msg_t>(msg);
  const bool reset = as<reset_playback_msg_t>(msg) != nullptr;
  const bool pck = as<pck_msg_t>(msg) != nullptr;
  const bool finished = as<stream_finished_msg_t>(msg) != nullptr;
  const bool timer = as<fiber::timer_msg_t>(msg) != nullptr;
  switch (play_state_) {
    case pstate_restart:
      if (reset || pck) return true;
      if (!as<reset_playback_ack_t>(msg)) return false;
      env_->to_owner(fiber::msg_ref_t(new inject_status_msg_t(1, 0)));
      reset_windows();
      request_next();
      set_streams(false);
      clock_.reset();
      env_->to_owner(fiber::msg_ref_t(new get_renderer_state_msg_t));
      play_state_ = pstate_wait_packet_renderer;
      return true;
    case pstate_flush:
      if (reset || paused) return true;
      if (seek) {
        seek_target_ = seek->target_ms;
        seek_from_pause_ = false;
        notify_seek(true);
        state_ = state_seek;
        seek_state_ = sstate_flush;
        return true;
      }
      if (pck) {
        store_packet(msg);
        clock_.seek(static_cast<std::int64_t>(packet_time_));
        show_now();
      }
      // The end of the file while draining: what never completes cannot
      // hold the restart up.
      if (!pck && !finished) return false;
      if (all_drained() || finished) {
        env_->to_reader(fiber::msg_ref_t(new reset_playback_msg_t));
        flush_streams();
        play_state_ = seek_state_ = pstate_restart;
      } else {
        request_next();
      }
      return true;
    case pstate_wait_packet:
      if (reset) {
        restart_stream(false, false);
      } else if (seek) {
        seek_request(seek->target_ms, false, sstate_wait_packet);
      } else if (pck) {
        store_packet(msg);
        if (clock_before_packet()) {
          arm_timer();
          play_state_ = pstate_wait_timer;
        } else {
          show_now();
          request_next();
        }
      } else if (paused && paused->paused) {
        clock_.pause();
        state_ = state_pause_wait_packet;
      } else if (ready && !ready->ready) {
        play_state_ = pstate_wait_packet_renderer;
      } else if (finished) {
        report_time(duration_, true);
        state_ = state_idle;
      } else {
        return false;
      }
      return true;
    case pstate_wait_timer:
      if (reset) {
        cancel_timer();
        restart_stream(true, true);
      } else if (seek) {
        const std::uint64_t target = seek->target_ms;
        if (std::llabs(position() - static_cast<std::int64_t>(target)) < seek_threshold_ms) {
          return true;
        }
        cancel_timer();
        state_ = state_seek;
        seek_from_pause_ = false;
        seek_target_ = target;
        notify_seek(true);
        if (static_cast<std::int64_t>(target) < position()) {
          restart_stream(true, true);
        } else {
          inject_current();
          request_next();
          set_streams(true);
          injected_ = 1;
          seek_state_ = sstate_wait_packet;
        }
      } else if (timer) {
        report_time(static_cast<std::uint64_t>(position()), false);
        if (clock_before_packet()) {
          arm_timer();
        } else {
          inject_current();
          request_next();
          play_state_ = pstate_wait_packet;
        }
      } else if (paused && paused->paused) {
        cancel_timer();
        show_now();
        clock_.pause();
        state_ = state_pause;
      } else if (ready && !ready->ready) {
        cancel_timer();
        play_state_ = pstate_wait_renderer;
      } else {
        return false;
      }
      return true;
    case pstate_wait_renderer:
      if (reset) {
        restart_stream(true, true);
      } else if (seek) {
        seek_request(seek->target_ms, true, sstate_wait_renderer);
      } else if (paused && paused->paused) {
        inject_current();
        report_time(static_cast<std::uint64_t>(position()), false);
        clock_.pause();
        state_ = state_pause;
      } else if (ready && ready->ready) {
        if (clock_before_packet()) {
          arm_timer();
          play_state_ = pstate_wait_timer;
        } else {
          show_now();
          request_next();
          play_state_ = pstate_wait_packet;
        }
      } else {
        return false;
      }
      return true;
    case pstate_wait_packet_renderer:
      if (reset) {
        restart_stream(false, false);
      } else if (seek) {
        seek_request(seek->target_ms, false, sstate_wait_packet_renderer);
      } else if (pck) {
        store_packet(msg);
        play_state_ = pstate_wait_renderer;
      } else if (paused && paused->paused) {
        report_time(static_cast<std::uint64_t>(position()), false);
        clock_.pause();
        state_ = state_pause_wait_packet;
      } else if (ready && ready->ready) {
        play_state_ = pstate_wait_packet;
      } else if (finished) {
        report_time(duration_, true);
        state_ = state_idle;
      } else {
        return false;
      }
      return true;
    default:
      return false;
  }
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

bool player_state_machine_t::handle_pause(fiber::msg_t* msg, bool waiting) {
  if (as<reset_playback_msg_t>(msg)) {
    restart_stream(false, !waiting);
    state_ = state_play;
  } else if (auto* seek = as<seek_msg_t>(msg)) {
    seek_from_pause(seek->target_ms, !waiting);
  } else if (as<pck_msg_t>(msg)) {
    if (!waiting) {
      logger_.error("a packet while paused is dropped");
      return true;
    }
    store_packet(msg);
    inject_current();
    state_ = state_pause;
  } else if (auto* paused = as<set_paused_msg_t>(msg); paused && !paused->paused) {
    clock_.resume();
    if (!waiting) request_next();
    state_ = state_play;
    play_state_ = ready_play_state();
  } else if (waiting && as<stream_finished_msg_t>(msg)) {
    report_time(duration_, true);
    state_ = state_idle;
  } else {
    return false;
  }
  return true;
}

bool player_state_machine_t::handle_seek(fiber::msg_t* msg) {
  auto* paused = as<set_paused_msg_t>(msg);
  auto* ready = as<renderer_ready_msg_t>(msg);
  auto* seek = as<seek_msg_t>(msg);
  const bool reset = as<reset_playback_msg_t>(msg) != nullptr;
  const bool pck = as<pck_msg_t>(msg) != nullptr;
  const bool finished = as<stream_finished_msg_t>(msg) != nullptr;
  // A new target while seeking; an earlier one starts over from the file's
  // beginning.
  auto retarget = [&](bool inject_now) {
    seek_target_ = seek->target_ms;
    notify_seek(true);
    if (static_cast<std::int64_t>(seek_target_) < position()) {
      restart_stream(inject_now, inject_now);
    }
  };
  auto end_at_finish = [&] {
    report_time(duration_, true);
    state_ = state_idle;
  };
  switch (seek_state_) {
    case sstate_restart:
      if (pck) return true;
      if (seek) {
        seek_target_ = seek->target_ms;
        notify_seek(true);
        return true;
      }
      if (!as<reset_playback_ack_t>(msg)) return false;
      clock_.reset();
      reset_windows();
      set_streams(true);
      env_->to_owner(fiber::msg_ref_t(new inject_status_msg_t(1, 0)));
      injected_ = 0;
      request_next();
      seek_state_ = ready_seek_state();
      return true;
    case sstate_flush:
      if (paused) return true;
      if (reset) {
        notify_seek(false);
        state_ = state_play;
        play_state_ = pstate_flush;
      } else if (seek) {
        seek_target_ = seek->target_ms;
        notify_seek(true);
      } else if (pck) {
        fast_forward_to(msg);
        inject_current();
        if (all_drained()) {
          env_->to_reader(fiber::msg_ref_t(new reset_playback_msg_t));
          flush_streams();
          seek_state_ = sstate_restart;
        } else {
          request_next();
        }
      } else if (finished) {
        end_at_finish();
      } else {
        return false;
      }
      return true;
    case sstate_wait_packet:
      if (reset) {
        notify_seek(false);
        restart_stream(false, false);
        state_ = state_play;
      } else if (seek) {
        retarget(false);
      } else if (pck) {
        fast_forward_to(msg);
        if (injected_ >= packets_per_renderer_check) {
          env_->to_owner(fiber::msg_ref_t(new get_renderer_state_msg_t));
          seek_state_ = sstate_wait_renderer;
          return true;
        }
        inject_current();
        request_next();
        if (packet_time_ >= seek_target_) {
          seek_done();
          if (seek_from_pause_) {
            state_ = state_pause_wait_packet;
          } else {
            state_ = state_play;
            play_state_ = pstate_wait_packet;
          }
        }
      } else if (paused) {
        seek_done();
        clock_.set_paused(paused->paused);
        state_ = paused->paused ? state_pause_wait_packet : state_play;
        play_state_ = pstate_wait_packet;
      } else if (ready && !ready->ready) {
        seek_state_ = sstate_wait_packet_renderer;
      } else if (finished) {
        end_at_finish();
      } else {
        return false;
      }
      return true;
    case sstate_wait_renderer:
      if (reset) {
        notify_seek(false);
        restart_stream(true, true);
        state_ = state_play;
      } else if (seek) {
        retarget(true);
      } else if (paused) {
        inject_current();
        seek_done();
        clock_.set_paused(paused->paused);
        state_ = paused->paused ? state_pause : state_play;
        play_state_ = pstate_wait_renderer;
      } else if (ready && ready->ready) {
        injected_ = 0;
        inject_current();
        request_next();
        seek_state_ = sstate_wait_packet;
      } else {
        return false;
      }
      return true;
    case sstate_wait_packet_renderer:
      if (reset) {
        notify_seek(false);
        restart_stream(false, false);
        state_ = state_play;
      } else if (seek) {
        retarget(false);
      } else if (pck) {
        fast_forward_to(msg);
        if (packet_time_ < seek_target_) {
          seek_state_ = sstate_wait_renderer;
          return true;
        }
        report_time(static_cast<std::uint64_t>(position()), true);
        set_streams(false);
        notify_seek(false);
        if (seek_from_pause_) {
          clock_.pause();
          state_ = state_pause;
        } else {
          state_ = state_play;
          play_state_ = pstate_wait_renderer;
        }
      } else if (paused) {
        seek_done();
        clock_.set_paused(paused->paused);
        state_ = paused->paused ? state_pause_wait_packet : state_play;
        play_state_ = pstate_wait_packet_renderer;
      } else if (ready && ready->ready) {
        seek_state_ = sstate_wait_packet;
      } else if (finished) {
        end_at_finish();
      } else {
        return false;
      }
      return true;
    default:
      return false;
  }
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
