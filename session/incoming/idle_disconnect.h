#pragma once
// Ends a session whose peer has sent no input for the configured time
// ("tq.security.auto_disconnect.mode" 1 and ".timeout" seconds above 0),
// only for sessions that carry the desktop (session flag bit 0). The timer
// is not moved on activity: when it fires it finds the time left and is
// armed again for that.

#include <atomic>
#include <cstdint>
#include <functional>

#include "base/logging/logger.h"
#include "config/store/config_item.h"

namespace app {

class i_idle_timer_t {
 public:
  virtual ~i_idle_timer_t() = default;
  virtual void start(std::uint64_t microseconds) = 0;
  virtual void cancel() = 0;
};

// Microseconds of the timeout still to run; 0 when the session is due.
// The idle time is the unsigned 32-bit difference of the two millisecond
// stamps, so a wrap of the counter between them costs nothing.
std::uint64_t idle_time_left_us(std::uint32_t now_ms, std::uint32_t last_activity_ms,
                                std::uint32_t timeout_s);

class idle_disconnect_t {
 public:
  struct hooks_t {
    // Low 32 bits of the uptime in milliseconds.
    std::function<std::uint32_t()> now_ms;
    // Whether the session is one the idle disconnect applies to.
    std::function<bool()> applies;
    // Called once the peer has been idle for the timeout.
    std::function<void()> idle;
  };

  // Neither the provider nor the timer is owned.
  idle_disconnect_t(config::config_provider_t* provider, i_idle_timer_t* timer, hooks_t hooks);
  idle_disconnect_t(const idle_disconnect_t&) = delete;
  idle_disconnect_t& operator=(const idle_disconnect_t&) = delete;

  // The settings' change callback; also called once when the session's
  // timers start. Arms the timer afresh or cancels it.
  void settings_changed();
  // The timer fired.
  void timer_fired();
  // Input from the peer (any thread).
  void activity() { last_activity_ms_.store(hooks_.now_ms()); }

  std::uint32_t last_activity_ms() const { return last_activity_ms_.load(); }

 private:
  // The timeout in seconds when the disconnect applies, else 0.
  std::uint32_t armed_timeout_s();

  base::logger_t logger_;
  i_idle_timer_t* timer_;
  hooks_t hooks_;
  config::config_item_t<std::uint32_t> mode_;
  config::config_item_t<std::uint32_t> timeout_;
  std::atomic<std::uint32_t> last_activity_ms_{0};
};

}  // namespace app
