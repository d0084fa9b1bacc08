#pragma once
// Adapts the image and audio quality of an incoming session to its
// connection: the session host reports the route (0x10) and the rate
// (0x11); once the peer has switched adaptation on and chosen a mode, one
// preset of the connection's rate band is applied through the session.
// Every operation but clear_urgent and stamp_start holds the monitor's
// mutex, also while the preset's session calls run.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "app/system/state_holder.h"
#include "base/logging/logger.h"
#include "session/incoming/incoming_features.h"

namespace app {

// What a preset changes in the session.
class i_preset_target_t {
 public:
  virtual ~i_preset_target_t() = default;
  virtual void set_quality_level(std::uint32_t level, std::uint8_t urgency) = 0;
  virtual void set_vp8_quality(std::uint32_t quality) = 0;
  virtual void set_audio_bitrate_level(std::uint32_t level) = 0;
  // May be null: then nothing is applied.
  virtual state_holder_t* state_holder() = 0;
};

// The rate bands, best first.
enum class rate_band_t : std::uint8_t { top, high, middle, low, lowest };
rate_band_t rate_band_for(bool local_network, double rate);

class session_link_monitor_t final : public i_link_monitor_t {
 public:
  static constexpr std::uint64_t relayed_wait_us = 2'500'000;

  // now_us is the wall clock in microseconds (a test seam; empty for the real one).
  explicit session_link_monitor_t(i_preset_target_t& target,
                                  std::function<std::uint64_t()> now_us = {});

  // i_link_monitor_t
  void set_route(std::uint8_t route_kind, bool local_network) override;
  void set_rate(double rate) override;

  void set_mode(std::uint32_t mode);
  void activate();
  void deactivate();
  void clear_urgent() { urgent_.store(0); }
  void stamp_start() { start_us_.store(now()); }
  // Feature request kind 7: 0 off, 1 to 3 modes 0 to 2 then on.
  void on_adaptive_request(std::uint32_t value, bool stream_allowed);

  bool active();
  bool applied();
  std::uint32_t mode();
  std::uint8_t urgent() const { return urgent_.load(); }

 private:
  void evaluate(bool force);
  void apply();
  std::uint64_t now() const;

  base::logger_t logger_;
  i_preset_target_t& target_;
  std::function<std::uint64_t()> now_us_;
  std::atomic<std::uint64_t> start_us_{0};
  std::atomic<std::uint8_t> urgent_{1};
  std::mutex mutex_;
  std::uint32_t mode_ = 0;
  bool active_ = false;
  bool applied_ = false;
  bool local_network_ = false;
  bool direct_ = false;
  bool route_known_ = false;
  bool mode_set_ = false;
  bool rate_known_ = false;
  double rate_ = 0.0;
};

}  // namespace app
