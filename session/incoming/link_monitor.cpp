#include "session/incoming/link_monitor.h"

#include <algorithm>
#include <cmath>

#include "base/time/time_values.h"

namespace app {
namespace {

constexpr double epsilon = 2.220446049250313e-16;

bool nearly_equal(double a, double b) {
  return std::fabs(a - b) <= std::max({1.0, std::fabs(a), std::fabs(b)}) * epsilon;
}

struct preset_t {
  std::uint32_t level;
  bool forced_urgency;  // urgency 1 whatever the stored mark
  std::uint32_t vp8;
  std::uint32_t audio;
  std::uint8_t items_off;  // bit i: item i off
  bool restore_item_3;
};

struct band_row_t {
  std::uint8_t items_off_first;
  std::array<preset_t, 3> modes;
};

const band_row_t& band_row(rate_band_t band) {
  // Item masks: bit i switches item i off.
  static const std::array<band_row_t, 5> rows = {{
      {0x00,
       {{{9, true, 45, 32, 0x00, true},
         {9, true, 45, 32, 0x00, true},
         {8, true, 35, 16, 0x00, false}}}},
      {0x00,
       {{{9, false, 45, 16, 0x00, false},
         {7, false, 35, 14, 0x00, false},
         {4, false, 25, 10, 0x02, false}}}},
      {0x00,
       {{{9, false, 35, 16, 0x00, false},
         {7, false, 25, 12, 0x02, false},
         {4, false, 15, 8, 0x06, false}}}},
      {0x06,
       {{{7, false, 15, 12, 0x00, false},
         {4, false, 10, 8, 0x00, false},
         {3, false, 5, 6, 0x30, false}}}},
      {0x36,
       {{{4, false, 5, 8, 0x00, false},
         {3, false, 2, 4, 0x00, false},
         {2, false, 0, 2, 0x01, false}}}},
  }};
  return rows[static_cast<std::size_t>(band)];
}

void switch_off(state_holder_t& holder, std::uint8_t items) {
  for (std::uint32_t item = 0; item < state_holder_t::switch_count; ++item) {
    if ((items & (1u << item)) != 0) holder.set(item, false);
  }
}

const char* band_name(rate_band_t band) {
  switch (band) {
    case rate_band_t::top:
      return "1500 and up or local network";
    case rate_band_t::high:
      return "500 to 1500";
    case rate_band_t::middle:
      return "250 to 500";
    case rate_band_t::low:
      return "90 to 250";
    case rate_band_t::lowest:
      return "below 90";
  }
  return "?";
}

}  // namespace

rate_band_t rate_band_for(bool local_network, double rate) {
  if (local_network || rate >= 1500) return rate_band_t::top;
  if (rate >= 500) return rate_band_t::high;
  if (rate >= 250) return rate_band_t::middle;
  if (rate >= 90) return rate_band_t::low;
  return rate_band_t::lowest;
}

session_link_monitor_t::session_link_monitor_t(i_preset_target_t& target,
                                               std::function<std::uint64_t()> now_us)
    : logger_("link_monitor"), target_(target), now_us_(std::move(now_us)) {}

std::uint64_t session_link_monitor_t::now() const {
  return now_us_ ? now_us_() : base::wall_clock_us();
}

void session_link_monitor_t::set_route(std::uint8_t route_kind, bool local_network) {
  std::lock_guard<std::mutex> guard(mutex_);
  rate_known_ = false;
  rate_ = 0.0;
  local_network_ = local_network;
  direct_ = route_kind == 2;
  route_known_ = true;
  logger_.info("Connection is %s, %s", direct_ ? "direct" : "tunnel",
               local_network ? "LAN" : "internet");
  evaluate(false);
}

void session_link_monitor_t::set_rate(double rate) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!active_) return;
  if (nearly_equal(rate, rate_)) return;
  rate_ = rate;
  if (nearly_equal(rate, 0.0)) {
    rate_known_ = false;
    target_.set_quality_level(7, 1);
    target_.set_vp8_quality(20);
    return;
  }
  rate_known_ = true;
  evaluate(false);
}

void session_link_monitor_t::set_mode(std::uint32_t mode) {
  std::lock_guard<std::mutex> guard(mutex_);
  logger_.info("Quality mode %u", mode);
  mode_ = mode;
  mode_set_ = true;
  evaluate(true);
}

void session_link_monitor_t::activate() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (active_) return;
  active_ = true;
  evaluate(true);
}

void session_link_monitor_t::deactivate() {
  std::lock_guard<std::mutex> guard(mutex_);
  urgent_.store(1);
  active_ = false;
}

void session_link_monitor_t::on_adaptive_request(std::uint32_t value, bool stream_allowed) {
  if (!stream_allowed) clear_urgent();
  if (value == 0) {
    deactivate();
  } else if (value <= 3) {
    set_mode(value - 1);
    activate();
  }
}

bool session_link_monitor_t::active() {
  std::lock_guard<std::mutex> guard(mutex_);
  return active_;
}

bool session_link_monitor_t::applied() {
  std::lock_guard<std::mutex> guard(mutex_);
  return applied_;
}

std::uint32_t session_link_monitor_t::mode() {
  std::lock_guard<std::mutex> guard(mutex_);
  return mode_;
}

void session_link_monitor_t::evaluate(bool force) {
  if (!active_ || !mode_set_) return;
  if (applied_ && !force) return;
  if (local_network_) {
    logger_.info("Local network: applying the preset");
  } else if (direct_ && rate_known_) {
    logger_.info("Direct connection at rate %.2f: applying the preset", rate_);
  } else {
    const std::uint64_t start = start_us_.load();
    // An unsigned difference: a clock stepped back reads as no time passed.
    const std::uint64_t now_us = now();
    if (start == 0 || now_us < start || now_us - start < relayed_wait_us || !rate_known_) return;
    logger_.info("Relayed connection at rate %.2f: applying the preset", rate_);
  }
  state_holder_t* holder = target_.state_holder();
  if (holder == nullptr) return;
  apply();
  applied_ = true;
}

void session_link_monitor_t::apply() {
  state_holder_t* holder = target_.state_holder();
  holder->restore_all();
  holder->set(3, false);
  const rate_band_t band = rate_band_for(local_network_, rate_);
  logger_.info("Rate band %s, mode %u", band_name(band), mode_);
  const band_row_t& row = band_row(band);
  switch_off(*holder, row.items_off_first);
  if (mode_ <= 2) {
    const preset_t& preset = row.modes[mode_];
    target_.set_quality_level(preset.level, preset.forced_urgency ? 1 : urgent_.load());
    target_.set_vp8_quality(preset.vp8);
    target_.set_audio_bitrate_level(preset.audio);
    switch_off(*holder, preset.items_off);
    if (preset.restore_item_3) holder->restore(3);
  }
  holder->apply();
  urgent_.store(1);
}

}  // namespace app
