#include "session/incoming/idle_disconnect.h"

namespace app {

std::uint64_t idle_time_left_us(std::uint32_t now_ms, std::uint32_t last_activity_ms,
                                std::uint32_t timeout_s) {
  const std::uint64_t timeout_us = std::uint64_t{timeout_s} * 1000000u;
  const std::uint64_t idle_us =
      std::uint64_t{static_cast<std::uint32_t>(now_ms - last_activity_ms)} * 1000u;
  return timeout_us > idle_us ? timeout_us - idle_us : 0;
}

idle_disconnect_t::idle_disconnect_t(config::config_provider_t* provider, i_idle_timer_t* timer,
                                     hooks_t hooks)
    : logger_("idle_disconnect"),
      timer_(timer),
      hooks_(std::move(hooks)),
      mode_(provider, 0, "tq.security.auto_disconnect.mode",
            config::config_callback_t(this, &idle_disconnect_t::settings_changed)),
      timeout_(provider, 0, "tq.security.auto_disconnect.timeout",
               config::config_callback_t(this, &idle_disconnect_t::settings_changed)) {}

std::uint32_t idle_disconnect_t::armed_timeout_s() {
  const std::uint32_t mode = mode_.get();
  const std::uint32_t timeout = timeout_.get();
  return mode == 1 && timeout > 0 && hooks_.applies() ? timeout : 0;
}

void idle_disconnect_t::settings_changed() {
  const std::uint32_t timeout = armed_timeout_s();
  if (timeout == 0) {
    timer_->cancel();
    return;
  }
  last_activity_ms_.store(hooks_.now_ms());
  timer_->start(std::uint64_t{timeout} * 1000000u);
}

void idle_disconnect_t::timer_fired() {
  const std::uint32_t timeout = armed_timeout_s();
  if (timeout == 0) return;
  const std::uint32_t now = hooks_.now_ms();
  const std::uint32_t last = last_activity_ms_.load();
  const std::uint64_t left = idle_time_left_us(now, last, timeout);
  if (left > 0) {
    timer_->start(left);
    return;
  }
  const double idle_minutes = static_cast<std::uint32_t>(now - last) / 60000.0;
  logger_.info("no input for %.1f minutes, ending the session", idle_minutes);
  hooks_.idle();
}

}  // namespace app
