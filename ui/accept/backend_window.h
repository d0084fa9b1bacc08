#pragma once
// The backend's windows when it has a display: the Qt application on the
// main thread, Qt's loop running the main queue, and the one accept window
// with its tray icon, made with the first session that reaches the backend.

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/dispatch/main_queue_executor.h"
#include "channels/accept/session_acceptor.h"
#include "platform/main_queue.h"
#include "platform/power/power_notices.h"
#include "ui/accept/accept_input_guard.h"
#include "ui/accept/accept_menu_link.h"
#include "ui/accept/accept_window.h"
#include "ui/accept/backend_menu.h"
#include "ui/accept/backend_tray.h"
#include "ui/overlays/controlled_overlays.h"
#include "ui/widgets/main_queue_pump.h"
#include "ui/widgets/permissions/permissions_window.h"

namespace ui {

class backend_window_host_t {
 public:
  // Main thread; null when no display can be opened. `power_bus`: where
  // logind's notices come from (a D-Bus address; empty: the system bus).
  static std::unique_ptr<backend_window_host_t> open(
      platform::main_queue_t& queue = platform::main_queue(), const std::string& power_bus = {});
  ~backend_window_host_t();
  backend_window_host_t(const backend_window_host_t&) = delete;
  backend_window_host_t& operator=(const backend_window_host_t&) = delete;

  // Any thread: the session's acceptor with the accept window as listener;
  // `env` gives the backend's settings and texts.
  std::shared_ptr<app::session_acceptor_t> make_acceptor(app::i_acceptor_session_t& session,
                                                         const app::acceptor_env_t& env);
  // Main thread: Qt's loop for at most that long.
  void run_for(std::uint64_t limit_us);
  // Any thread: the accept window's guard over injected input.
  app::i_input_guard_t* input_guard() { return &guard_; }

  // Main thread; null before the first session.
  accept_window_t* window() const { return window_.get(); }
  // Main thread; made with the window.
  backend_tray_t* tray() const { return tray_.get(); }
  // Any thread: the whiteboard, frames and remote pointers over the
  // screens, made at the first call over the backend's settings.
  controlled_overlays_t& overlays(config::config_provider_t* settings);
  // Main thread: the windows and overlays go, before the backend whose
  // settings they read; the destructor does it otherwise.
  void close_windows();

  // Main thread: the desktop's power-off or restart notice; quits in the
  // logout window after it belong to the logout.
  void power_notice(platform::power_notice_t notice);
  bool in_logout() const;
  // Main thread, when a quit during a logout finds sessions running: under
  // the system-wide service the accept window waits for the other
  // programs' windows, else the user is warned; `answered` gets whether
  // the backend ends. A cancel ends the logout window.
  void ask_logout(bool global, std::function<void(bool quit)> answered);
  QMessageBox* logout_warning() const { return logout_warning_.get(); }
  // Main thread: the Help menu's web page, and where it goes (unset: the
  // desktop's browser).
  void open_help_page();
  // Main thread: the system-permissions window (the accept window's
  // warning button); made at the first call.
  void show_permissions();
  permissions_window_t* permissions_window() const { return permissions_.get(); }
  std::function<void(const QUrl& url)> open_url;
  backend_menu_t* menu() const { return menu_.get(); }

 private:
  backend_window_host_t(platform::main_queue_t& queue, const std::string& power_bus);
  void make_window(const app::acceptor_env_t& env);
  // Centred on the first screen, once.
  void place_window();

  platform::main_queue_t& queue_;
  app::main_queue_loop_t main_loop_;
  int argc_ = 1;
  char name_[8] = "korvane";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> application_;
  std::unique_ptr<main_queue_pump_t> pump_;
  std::unique_ptr<accept_window_t> window_;
  std::unique_ptr<backend_menu_t> menu_;
  std::unique_ptr<accept_menu_link_t> menu_link_;
  std::unique_ptr<backend_tray_t> tray_;
  std::unique_ptr<permissions_window_t> permissions_;
  accept_input_guard_t guard_;
  bool placed_ = false;
  app::i_ui_texts_t* texts_ = nullptr;
  std::unique_ptr<platform::i_power_notices_t> power_notices_;
  std::unique_ptr<QSocketNotifier> power_notifier_;
  std::optional<std::chrono::steady_clock::time_point> logout_notice_;
  std::unique_ptr<platform::i_window_stack_t> logout_stack_;
  std::unique_ptr<QMessageBox> logout_warning_;
  std::mutex overlays_lock_;
  std::unique_ptr<controlled_overlays_t> overlays_;
};

}  // namespace ui
