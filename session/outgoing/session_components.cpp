#include "session/outgoing/session_components.h"

#include <utility>

#include "base/dispatch/event_dispatcher.h"

namespace app {

session_components_t::session_components_t(const session_components_config_t& config,
                                           packet_channel_t* channel,
                                           session_screen_factory_t make_screen,
                                           std::recursive_mutex* parts_lock,
                                           i_clipboard_owner_t* clipboard_owner)
    : logger_("session.out"),
      config_(config),
      channel_(channel),
      make_screen_(std::move(make_screen)),
      parts_lock_(parts_lock),
      clipboard_owner_(clipboard_owner) {
  if (config_.dispatcher != nullptr && (config_.audio_mode == 1 || config_.audio_mode == 2)) {
    audio_ = std::make_unique<session_audio_t>(config_.audio_output, config_.dispatcher,
                                               config_.audio_exclusive ? 1 : 0, config_.audio_mode);
  }
}

bool session_components_t::start_screen(std::function<void()> first_image) {
  std::unique_ptr<i_session_screen_t> screen = make_screen_ ? make_screen_(channel_) : nullptr;
  if (!screen) {
    logger_.error("no remote screen");
    return false;
  }
  // Starting waits for the link's workers, whose handlers take the lock.
  take_screen();
  screen->set_first_image_handler(std::move(first_image));
  screen->start();
  std::lock_guard<std::recursive_mutex> guard(screen_lock_);
  screen_ = std::move(screen);
  return true;
}

void session_components_t::take_screen() {
  std::unique_ptr<i_session_screen_t> screen;
  {
    std::lock_guard<std::recursive_mutex> guard(screen_lock_);
    screen = std::move(screen_);
  }
  if (screen) screen->stop();
}

void session_components_t::start_audio() {
  if (!audio_ || config_.playback || !config_.dispatcher->is_control_thread()) return;
  audio_->start();
  {
    std::lock_guard<std::recursive_mutex> guard(*parts_lock_);
    if (gate_) return;
  }
  auto gate =
      std::make_unique<audio_gate_t>(channel_, config_.dispatcher, &audio_wake_, audio_.get());
  gate->start();
  std::lock_guard<std::recursive_mutex> guard(*parts_lock_);
  gate_ = std::move(gate);
  logger_.info("audio started");
}

void session_components_t::stop_audio() {
  if (!audio_) return;
  std::unique_ptr<audio_gate_t> gate;
  {
    std::lock_guard<std::recursive_mutex> guard(*parts_lock_);
    gate = std::move(gate_);
  }
  if (gate) gate->stop();
  gate.reset();
  base::dispatch_component_t& audio = *audio_;
  if (audio.state() != base::dispatch_component_t::stopped) audio.stop();
}

void session_components_t::push_audio_control(
    const base::auto_acquire_t<feature_control_packet_t>& packet) {
  std::lock_guard<std::recursive_mutex> guard(*parts_lock_);
  if (gate_) gate_->push_control(packet);
}

void session_components_t::open_clipboard_channel() {
  std::lock_guard<std::recursive_mutex> guard(*parts_lock_);
  if (clipboard_channel_ || config_.clipboard == nullptr || config_.general_board == nullptr ||
      config_.private_board == nullptr || config_.playback) {
    return;
  }
  clipboard_channel_ = std::make_unique<clipboard_channel_t>(
      channel_, channel_, *config_.clipboard, *config_.general_board, *config_.private_board,
      config_.clipboard_files);
  clipboard_channel_->set_owner(clipboard_owner_);
  logger_.info("clipboard channel created");
}

std::unique_ptr<clipboard_channel_t> session_components_t::release_clipboard_channel() {
  std::lock_guard<std::recursive_mutex> guard(*parts_lock_);
  return std::move(clipboard_channel_);
}

}  // namespace app
