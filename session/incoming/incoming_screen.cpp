#include "session/incoming/incoming_screen.h"

#include "session/incoming/channel_desktop_component.h"

namespace app {

incoming_screen_t::incoming_screen_t(incoming_screen_hooks_t hooks)
    : hooks_(std::move(hooks)), monitor_(*this, hooks_.now_us) {}

incoming_screen_t::~incoming_screen_t() {
  release_input();
  release_desktop();
}

desktop_component_t& incoming_screen_t::build_desktop(
    const desktop_component_deps_t& deps, std::optional<std::uint32_t> envelope_session) {
  release_desktop();
  std::unique_ptr<desktop_component_t> desktop =
      envelope_session ? std::make_unique<channel_desktop_component_t>(deps, *envelope_session)
                       : std::make_unique<desktop_component_t>(deps);
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  desktop->set_stream_enabled(stream_enabled_);
  desktop_ = std::move(desktop);
  return *desktop_;
}

void incoming_screen_t::release_desktop() {
  std::unique_ptr<desktop_component_t> desktop;
  {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    desktop.swap(desktop_);
  }
  // Stopped with the lock released: the encoder's workers may still call in.
  if (desktop) desktop->stop();
}

void incoming_screen_t::build_input(const incoming_input_deps_t& deps) {
  release_input();
  auto keyboard = std::make_unique<keyboard_input_feature_t>(deps.session, deps.channel,
                                                             deps.injector, deps.dispatcher,
                                                             deps.wake, deps.dump_received_keys);
  auto pointer = std::make_unique<pointer_input_feature_t>(
      deps.session, deps.channel, deps.injector, deps.monitor, deps.dispatcher, deps.wake);
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  keyboard->set_input_enabled(input_active_);
  pointer->set_input_enabled(input_active_);
  pointer->set_user_pointer(pointer_allowed_);
  keyboard_ = std::move(keyboard);
  pointer_ = std::move(pointer);
}

void incoming_screen_t::start_input() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (keyboard_) keyboard_->start();
  if (pointer_) pointer_->start();
}

void incoming_screen_t::release_input() {
  std::unique_ptr<keyboard_input_feature_t> keyboard;
  std::unique_ptr<pointer_input_feature_t> pointer;
  {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    keyboard.swap(keyboard_);
    pointer.swap(pointer_);
  }
  // Stopped with the lock released so their own work can finish.
  if (keyboard) keyboard->stop();
  if (pointer) pointer->stop();
}

bool incoming_screen_t::deliver_pointer_event(std::uint64_t a, std::uint64_t b,
                                              std::uint32_t peer_id) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!pointer_) return false;
  pointer_->add_pointer_event({a, b, peer_id});
  return true;
}

std::vector<pointer_input_feature_t::pointer_event_t> incoming_screen_t::pointer_events() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!pointer_) return {};
  return pointer_->pointer_events();
}

bool incoming_screen_t::has_input() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return keyboard_ != nullptr;
}

desktop_component_t* incoming_screen_t::desktop() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return desktop_.get();
}

bool incoming_screen_t::input_active() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return input_active_;
}

bool incoming_screen_t::pointer_allowed() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return pointer_allowed_;
}

void incoming_screen_t::set_stream_enabled(bool enabled) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  stream_enabled_ = enabled;
  if (desktop_) desktop_->set_stream_enabled(enabled);
}

void incoming_screen_t::stop_privacy() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (desktop_) desktop_->stop_privacy();
}

void incoming_screen_t::set_input_active(bool active) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  input_active_ = active;
  if (keyboard_) keyboard_->set_input_enabled(active);
  if (pointer_) pointer_->set_input_enabled(active);
}

void incoming_screen_t::set_pointer_allowed(bool allowed) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  pointer_allowed_ = allowed;
  if (pointer_) pointer_->set_user_pointer(allowed);
}

void incoming_screen_t::set_quality_level(std::uint32_t level, std::uint8_t urgency) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (desktop_) desktop_->set_quality_level(level, urgency != 0);
}

void incoming_screen_t::set_vp8_quality(std::uint32_t quality) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (desktop_) desktop_->set_vp8_quality(quality);
}

void incoming_screen_t::set_audio_bitrate_level(std::uint32_t level) {
  if (hooks_.audio_level) hooks_.audio_level(level);
}

state_holder_t* incoming_screen_t::state_holder() {
  return hooks_.state_holder ? hooks_.state_holder() : nullptr;
}

}  // namespace app
