#pragma once
// The frontend's windows in one process: the Qt application, Qt's loop
// running the main queue, and the parts it wires together over one link to
// the frontend: the session windows, the desktop shell, the settings and
// support-queue openers, the chat notices and the address book. The
// frontend's process asks it for a window per session from its own
// threads; the window is made on the main thread, which runs this host's
// loop.

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <atomic>
#include <memory>

#include "base/dispatch/main_queue_executor.h"
#include "base/logging/logger.h"
#include "config/i18n/ui_language.h"
#include "config/store/config_provider.h"
#include "platform/main_queue.h"
#include "platform/power/power_notices.h"
#include "platform/power/sleep_inhibitor.h"
#include "session/outgoing/frontend/window_side.h"
#include "ui/main/addressbook/address_book_window.h"
#include "ui/session/panel/session_activity.h"
#include "ui/shell/chat_notices.h"
#include "ui/shell/desktop_shell.h"
#include "ui/shell/frontend_link.h"
#include "ui/shell/frontend_requests.h"
#include "ui/shell/own_desk_host.h"
#include "ui/shell/session_windows.h"
#include "ui/shell/settings_opener.h"
#include "ui/shell/support_queue_opener.h"
#include "ui/widgets/main_queue_pump.h"

namespace ui {

class window_host_t final : public app::i_window_host_t, public app::i_window_side_t {
 public:
  // Main thread, with a display Qt can open. `inhibitor` keeps the desktop
  // awake (logind's when null).
  explicit window_host_t(platform::main_queue_t& queue = platform::main_queue(),
                         std::unique_ptr<platform::i_sleep_inhibitor_t> inhibitor = nullptr);
  ~window_host_t() override;
  window_host_t(const window_host_t&) = delete;
  window_host_t& operator=(const window_host_t&) = delete;

  app::i_window_side_t& side() override { return *this; }
  void run_for(std::uint64_t limit_us) override;
  bool all_closed() override;

  std::unique_ptr<app::i_frontend_window_t> open_window(
      const app::outgoing_session_config_t& config) override;
  // Main thread. Watches the announced program version while the settings
  // last.
  void use_settings(config::config_provider_t* settings) override;
  void use_frontend(app::frontend_t* frontend) override;
  void use_frontend_actions(frontend_actions_t actions) override {
    link_.actions = std::move(actions);
  }
  void open_from_outside(const std::string& text) override;
  void relay_changed() override;
  // The tiles fetch the discovered machines again.
  void discovery_changed() override;
  void show_message(const std::string& title, const std::string& text) override;
  QMessageBox* message_box() { return message_box_.get(); }

  // Main thread: the support queue's windows.
  support_queue_opener_t& support_queue() { return support_queue_; }
  // Main thread: the own-desk panels' host; null before the first window.
  own_desk_host_t* own_desks() { return own_desks_.get(); }
  // Main thread: the address-book window, made once the frontend and its
  // settings are known and kept when closed; null before it was asked for.
  void open_address_book();
  address_book_window_t* address_book_window() { return address_book_.get(); }

  // Main thread.
  panel_controller_t& windows() { return session_windows_->windows(); }
  keyboard_grab_t& grab() { return session_windows_->grab(); }
  session_activity_t& activity() { return activity_; }
  // The menu bar every window shows and the toolbars' menus.
  frontend_menu_t& menu() { return session_windows_->menu(); }
  // Where web pages open (tests); null: the desktop's browser.
  void set_url_opener(std::function<void(const QUrl&)> open) { link_.open_url = std::move(open); }
  // The tray and the start-up reminder while the settings last; null before.
  desktop_shell_t* desktop() { return link_.shell.get(); }
  // The peers' chat lines that came while their chat was not in front.
  chat_notices_t& chats() { return chats_; }

 private:
  void listen_to(desktop_shell_t& shell);
  // The own-desk panels' host, made with the settings.
  own_desk_host_t* own_desk_host();

  base::logger_t logger_{"windows"};
  frontend_link_t link_;
  int argc_ = 1;
  char name_[8] = "korvane";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> application_;
  // Where the relay and discovery notices run (main thread); gone with the host, it
  // drops those still queued.
  std::unique_ptr<QObject> relay_notices_;
  // The same for the frontend's messages, and the last one shown.
  std::unique_ptr<QObject> message_notices_;
  std::unique_ptr<QMessageBox> message_box_;
  std::atomic<bool> relay_notice_queued_{false};
  std::atomic<bool> discovery_notice_queued_{false};
  std::unique_ptr<main_queue_pump_t> pump_;
  app::main_queue_loop_t main_loop_;
  // The desktop stays awake while a session window shows a session: one
  // logind lock however many there are.
  class keep_awake_t final : public i_keep_awake_backend_t {
   public:
    explicit keep_awake_t(std::unique_ptr<platform::i_sleep_inhibitor_t> inhibitor)
        : inhibitor_(inhibitor ? std::move(inhibitor) : platform::make_logind_sleep_inhibitor()) {}
    bool hold(bool display) override { return inhibitor_->hold(display); }
    void release() override { inhibitor_->release(); }

   private:
    std::unique_ptr<platform::i_sleep_inhibitor_t> inhibitor_;
  };
  keep_awake_t keep_awake_;
  // The dialogs' requests through the frontend; before the windows, which
  // send them.
  frontend_requests_t requests_;
  session_activity_t activity_;
  // The own-desk panels' identity and alias sheet, once the settings are
  // known; it outlives the windows.
  std::unique_ptr<own_desk_host_t> own_desks_;
  // Where the shell's input came from; before the shell, which asks it.
  std::unique_ptr<platform::i_input_origin_t> input_origin_;
  // logind's power-off and sleep notices while the shell lasts.
  std::unique_ptr<platform::i_power_notices_t> power_notices_;
  std::unique_ptr<QSocketNotifier> power_notifier_;
  settings_opener_t settings_opener_{link_, [this] { return own_desk_host(); }};
  support_queue_opener_t support_queue_{link_, settings_opener_};
  // Registered with the frontend's address-book component: gone before it.
  std::unique_ptr<address_book_window_t> address_book_;
  chat_notices_t chats_{link_};
  std::unique_ptr<session_windows_t> session_windows_;
};

// DISPLAY names an X server that answers.
bool display_answers();

// The host when there is a display to show windows on (DISPLAY names an X
// server that answers); null otherwise.
std::unique_ptr<app::i_window_host_t> make_window_host(
    std::unique_ptr<platform::i_sleep_inhibitor_t> inhibitor = nullptr);

}  // namespace ui
