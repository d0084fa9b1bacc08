#pragma once
// One session's hold on a window (what the frontend's process keeps beside
// the session): the session panel over the window's view, and the relay
// that carries the window's answers and input to the session's thread.
// The window outlives it.

#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>

#include "session/outgoing/frontend/window_side.h"
#include "ui/session/features/session_features.h"
#include "ui/session/panel/session_panel.h"
#include "ui/session/windows/session_chat_window.h"
#include "ui/session/windows/session_relay.h"
#include "ui/session/windows/window_controller.h"

namespace ui {

class frontend_window_t final : public app::i_frontend_window_t {
 public:
  // Main thread. `window` belongs to the window list; `password`, when
  // given, answers the first password request.
  frontend_window_t(const panel_context_t& context, window_controller_t* window,
                    const std::optional<base::string_t>& password);
  // Any thread while the main thread runs its queue.
  ~frontend_window_t() override;
  frontend_window_t(const frontend_window_t&) = delete;
  frontend_window_t& operator=(const frontend_window_t&) = delete;

  app::i_session_ui_t& ui() override { return *panel_; }
  platform::i_render_surface_t& surface() override { return *view_; }
  imaging::i_session_window_t& screen_window() override { return *panel_; }
  void attach(const app::window_session_t& session) override;
  // Off the main thread, which must be running its queue.
  void detach() override;

  session_panel_t& panel() { return *panel_; }
  session_relay_t& relay() { return relay_; }
  // Main thread.
  session_chat_window_t& chat() { return *chat_; }
  session_features_t& features() { return *features_; }

 private:
  platform::main_queue_t& queue_;
  QPointer<window_controller_t> window_;
  remote_view_t* view_;
  session_relay_t relay_;
  std::unique_ptr<session_panel_t> panel_;
  // Outlives the session's chat, which may still tell it it was detached.
  std::unique_ptr<session_chat_window_t> chat_;
  std::unique_ptr<session_features_t> features_;  // main thread
  std::uint64_t claim_ = 0;                       // main thread
};

}  // namespace ui
