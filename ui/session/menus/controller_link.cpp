#include "ui/session/menus/controller_link.h"

#include <QByteArray>

#include "session/outgoing/session_actions.h"
#include "session/outgoing/session_settings.h"

namespace ui {

controller_link_t::controller_link_t(runner_t run) : run_(std::move(run)) {}

controller_link_t::~controller_link_t() {
  std::lock_guard<std::mutex> guard(shared_->lock);
  shared_->controller = nullptr;
  shared_->input = nullptr;
}

void controller_link_t::set_session(app::frontend_controller_t* controller,
                                    app::i_session_input_t* input) {
  controller_ = controller;
  {
    std::lock_guard<std::mutex> guard(shared_->lock);
    shared_->controller = controller;
    shared_->input = input;
    shared_->answers = answers_t{};
  }
  refresh();
}

void controller_link_t::refresh() {
  post([](shared_t&) {});
}

controller_link_t::answers_t controller_link_t::read() {
  if (controller_ != nullptr && !shared_->refresh_queued.exchange(true)) {
    if (!post([](shared_t& shared) { shared.refresh_queued = false; }))
      shared_->refresh_queued = false;
  }
  std::lock_guard<std::mutex> guard(shared_->lock);
  return shared_->answers;
}

// On the session's thread, after each command.
void controller_link_t::read_answers(shared_t& shared) {
  app::frontend_controller_t* controller = nullptr;
  {
    std::lock_guard<std::mutex> guard(shared.lock);
    controller = shared.controller;
  }
  answers_t now;
  app::session_settings_t* settings = controller ? controller->session_settings() : nullptr;
  if (settings != nullptr) {
    now.running = true;
    now.view_mode = settings->image_view_mode();
    now.quality_preset = settings->quality_preset();
    now.quality_adaptive = settings->quality_adaptive();
    now.lossless = settings->lossless();
    now.cursor_mode = settings->cursor_option();
    now.follow_cursor = settings->follow_remote_cursor();
    now.follow_focus = settings->follow_remote_focus();
    now.keyboard_mode = settings->keyboard_mode();
  }
  std::lock_guard<std::mutex> guard(shared.lock);
  if (shared.controller == controller) shared.answers = now;
}

bool controller_link_t::post(std::function<void(shared_t&)> work) {
  if (!run_ || controller_ == nullptr) return false;
  std::shared_ptr<shared_t> shared = shared_;
  return run_([shared, work] {
    work(*shared);
    read_answers(*shared);
  });
}

bool controller_link_t::with_settings(settings_work_t work) {
  return post([work](shared_t& shared) {
    app::frontend_controller_t* controller = nullptr;
    {
      std::lock_guard<std::mutex> guard(shared.lock);
      controller = shared.controller;
    }
    app::session_settings_t* settings = controller ? controller->session_settings() : nullptr;
    if (settings == nullptr) {
      shared.logger.info("The session has no settings to change");
      return;
    }
    work(*settings);
  });
}

bool controller_link_t::with_actions(actions_work_t work) {
  return post([work](shared_t& shared) {
    app::frontend_controller_t* controller = nullptr;
    {
      std::lock_guard<std::mutex> guard(shared.lock);
      controller = shared.controller;
    }
    app::session_actions_t* actions = controller ? controller->session_actions() : nullptr;
    if (actions != nullptr) work(*actions);
  });
}

void controller_link_t::set_view_mode(std::uint32_t mode) {
  with_settings([mode, shared = shared_](app::session_settings_t& s) {
    s.set_image_view_mode(mode);
    shared->logger.info("The session shows view mode %u", s.image_view_mode());
  });
}
void controller_link_t::set_viewport_dimension(std::uint32_t width, std::uint32_t height) {
  with_actions([width, height](app::session_actions_t& a) { a.request_view_size(width, height); });
}
void controller_link_t::set_quality_preset(std::uint32_t preset) {
  with_settings([preset](app::session_settings_t& s) { s.set_quality_preset(preset); });
}
void controller_link_t::set_quality_adaptive(bool on) {
  with_settings([on](app::session_settings_t& s) { s.set_quality_adaptive(on); });
}
void controller_link_t::set_lossless_enabled(bool on) {
  with_settings([on](app::session_settings_t& s) {
    // Lossless only where the session can have it.
    if (!on || s.lossless_available()) s.set_lossless(on);
  });
}
void controller_link_t::set_remote_cursor_mode(std::uint32_t mode) {
  with_settings([mode](app::session_settings_t& s) { s.set_cursor_option(mode); });
}
void controller_link_t::set_follow_remote_cursor(bool on) {
  with_settings([on](app::session_settings_t& s) { s.set_follow_remote_cursor(on); });
}
void controller_link_t::set_follow_remote_focus(bool on) {
  with_settings([on](app::session_settings_t& s) { s.set_follow_remote_focus(on ? 1 : 0); });
}
void controller_link_t::set_input_enabled(bool on) {
  with_actions([on](app::session_actions_t& a) { a.set_input_enabled(on); });
}
void controller_link_t::set_clipboard_enabled(bool on) {
  with_settings([on](app::session_settings_t& s) { s.set_clipboard_enabled(on); });
}
void controller_link_t::set_clipboard_files_enabled(bool on) {
  with_settings([on](app::session_settings_t& s) { s.set_clipboard_files_enabled(on); });
}
void controller_link_t::set_audio_enabled(bool on) {
  with_settings([on](app::session_settings_t& s) { s.set_audio_enabled(on); });
}
void controller_link_t::set_block_input(bool on) {
  with_actions([on](app::session_actions_t& a) { a.set_block_input(on); });
}
void controller_link_t::set_privacy(bool on) {
  with_settings([on](app::session_settings_t& s) { s.set_privacy(on); });
}
void controller_link_t::set_lock_remote_account(bool on) {
  with_settings([on](app::session_settings_t& s) { s.set_lock_remote_account(on); });
}
void controller_link_t::set_keyboard_mode(std::uint32_t mode) {
  // The peer's layout is the session's to know; 0 leaves the compose
  // check to the session's own next layout report.
  with_settings([mode](app::session_settings_t& s) { s.set_keyboard_mode(mode, 0); });
}
void controller_link_t::send_sas() {
  with_actions([](app::session_actions_t& a) { a.send_sas(); });
}
void controller_link_t::send_key_event(const app::key_event_t& event) {
  post([event](shared_t& shared) {
    app::i_session_input_t* input = nullptr;
    {
      std::lock_guard<std::mutex> guard(shared.lock);
      input = shared.input;
    }
    // Menu keys go whichever view shows.
    if (input != nullptr) input->key_event(event, true);
  });
}
void controller_link_t::type_text(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  const base::string_t value(base::string_t::utf8, utf8.constData(), utf8.size());
  post([value](shared_t& shared) {
    app::i_session_input_t* input = nullptr;
    {
      std::lock_guard<std::mutex> guard(shared.lock);
      input = shared.input;
    }
    if (input != nullptr) input->text_input(value);
  });
}
bool controller_link_t::take_screenshot() {
  // The session saves the next picture; the peer is asked for a whole one
  // at once, so that a still screen gives its screenshot now rather than
  // whenever it next changes.
  return with_actions([](app::session_actions_t& a) {
    if (a.take_screenshot()) a.request_encoder_refresh();
  });
}
void controller_link_t::request_sysinfo() {
  if (sysinfo_listener_ == nullptr) return;
  with_actions([listener = sysinfo_listener_](app::session_actions_t& a) {
    a.request_system_information(listener);
  });
}
void controller_link_t::start_recording() {
  with_actions([](app::session_actions_t& a) { a.start_recording(); });
}
void controller_link_t::stop_recording() {
  with_actions([](app::session_actions_t& a) { a.stop_recording(); });
}
void controller_link_t::open_vpn() {
  with_actions([](app::session_actions_t& a) { a.start_vpn(); });
}
void controller_link_t::view_opened(std::int32_t view) {
  with_actions([view](app::session_actions_t& a) { a.view_opened(view); });
}

}  // namespace ui
