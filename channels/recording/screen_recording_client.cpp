#include "channels/recording/screen_recording_client.h"

#include <algorithm>
#include <mutex>

#include "base/net/host_info.h"
#include "base/process/process.h"
#include "config/store/config_location.h"

namespace app {

namespace {

constexpr std::uint8_t kind_notice = 1;
constexpr std::uint8_t kind_register = 8;
constexpr std::uint32_t flag_periodic = 64;

}  // namespace

screen_recording_client_t::screen_recording_client_t(config::config_provider_t* provider,
                                                     base::i_msg_loop_t* loop, void*)
    : logger_("screen_recording_client"),
      identity_(nullptr, provider),
      loop_(loop, this),
      state_(0, 0, 0, {}, 0, base::string_t()),
      feature_(
          provider, config::config_location_system, feature_key, config::config_callback_t([this] {
            loop_.post(base::ret_method_t<void>(this, &screen_recording_client_t::feature_changed),
                       this);
          })),
      audio_mode_(provider, config::config_location_user, "tq.audio.screen_recording_audio_mode"),
      audio_source_(provider, config::config_location_user,
                    "tq.audio.screen_recording_audio_source"),
      microphone_mode_(provider, config::config_location_user,
                       "tq.audio.screen_recording_microphone_mode"),
      microphone_source_(provider, config::config_location_user,
                         "tq.audio.screen_recording_microphone_source") {
  identity_.start();
  loop_.start();
}

screen_recording_client_t::~screen_recording_client_t() { loop_.stop(); }

void screen_recording_client_t::add_listener(i_screen_recording_listener_t* listener) {
  std::lock_guard<base::mutex_t> guard(listeners_lock_);
  listeners_.push_back(listener);
}

void screen_recording_client_t::remove_listener(i_screen_recording_listener_t* listener) {
  std::lock_guard<base::mutex_t> guard(listeners_lock_);
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void screen_recording_client_t::feature_changed() {
  if (!endpoint_) return;
  bool on = false;
  try {
    on = feature_.get();
  } catch (const base::exception_t&) {
    return;
  }
  if (!on) return;
  screen_recording_packet_t request(kind_register);
  request.user = base::console_user_uid();
  request.process = base::upid_t(base::current_pid());
  request.flag = false;  // never a terminal user on this system
  if (!endpoint_->send(request)) logger_.warning("registration with the service not sent");
}

void screen_recording_client_t::on_state_report(const recording_record_packet_t& report) {
  const base::auto_acquire_t<recording_record_packet_t> copy(new recording_record_packet_t(
      report.value, report.item, report.option, report.rect, report.second_item, report.text));
  loop_.post(base::ret_method_t<void>([this, copy] { take_report(*copy); }), this);
}

void screen_recording_client_t::take_report(const recording_record_packet_t& report) {
  if ((report.value & flag_periodic) != 0) {
    state_.item = report.item;
  } else {
    state_.value = report.value;
    state_.item = report.item;
    state_.option = report.option;
    state_.rect = report.rect;
    state_.second_item = report.second_item;
    state_.text = report.text;
  }
  std::lock_guard<base::mutex_t> guard(listeners_lock_);
  for (i_screen_recording_listener_t* listener : listeners_) listener->state_changed();
}

void screen_recording_client_t::on_request(const screen_recording_packet_t& request) {
  if (request.command != kind_notice) return;
  const base::rect_t frame = request.second_rect;
  loop_.post(base::ret_method_t<void>([this, frame] { announce_frame(frame); }), this);
}

void screen_recording_client_t::announce_frame(const base::rect_t& frame) {
  std::lock_guard<base::mutex_t> guard(listeners_lock_);
  for (i_screen_recording_listener_t* listener : listeners_) listener->frame_changed(frame);
}

}  // namespace app
