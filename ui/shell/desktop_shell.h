#pragma once
// What the frontend shows on the desktop besides its session windows once
// its settings are known: the tray icon with its menu and the
// notifications shown as its messages, the start-up reminder of the system
// permissions when its rule asks for it, and the links and files a second
// start of the program hands over, which it asks the user about. Main
// thread only.

#include <QFileDialog>
#include <QMessageBox>
#include <QMetaMethod>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/frontend/open_handoff.h"
#include "config/i18n/translation_source.h"
#include "config/store/config_provider.h"
#include "platform/input/input_origin.h"
#include "platform/permission_probe.h"
#include "platform/power/power_notices.h"
#include "ui/settings/about_page.h"
#include "ui/settings/account_window.h"
#include "ui/settings/settings_window.h"
#include "ui/shell/open_prompt.h"
#include "ui/shell/shell_rules.h"
#include "ui/shell/tray/app_menu.h"
#include "ui/shell/tray/notifications.h"
#include "ui/shell/tray/tray_icon.h"
#include "ui/shell/user_config_backup.h"
#include "ui/widgets/permissions/permission_rows.h"
#include "ui/widgets/permissions/permissions_window.h"

namespace ui {

// The running executable is the one the package installed.
bool runs_installed_copy();

// The address-book guard of the user's "user.conf", run before the
// frontend reads its settings; the outcome is logged.
backup_outcome_t back_up_frontend_settings();

// The reminder's inputs as this process finds them: the running copy is the
// installed executable, the build's switches allow incoming sessions.
permission_reminder_inputs_t startup_reminder_inputs(config::config_provider_t* settings);

// What the shell reads of the frontend and of the system; what it asks for
// it emits as signals.
struct desktop_shell_hooks_t {
  // Where a second start hands its links over; empty: nobody can.
  std::string handoff_path;
  // The running copy is the installed one (for the application menu).
  bool installed = false;
  // The application menu's state as it opens: the frontend is linked to the
  // system-wide service; an account login is required and missing. Null:
  // neither.
  std::function<bool()> global_service;
  std::function<bool()> forced_login_pending;
  // What the settings and About windows take from the frontend; without it
  // the menu's items open nothing.
  std::function<settings_context_t()> settings_context;
  // Tells a remote user's input from the local user's; null: every quit
  // counts as the local user's.
  platform::i_input_origin_t* input_origin = nullptr;
  // The support-queue mode's window, whose quit never asks.
  bool support_queue_mode = false;
};

// What the settings window opens on besides its default page.
enum class settings_opening_t { plain = 0, change_password = -1, telemetry = 2 };

// A clicked chat notification shows its chat this long after the click.
inline constexpr int chat_show_delay_ms = 100;

class desktop_shell_t : public QObject {
  Q_OBJECT

 public:
  // `texts`, `settings` and `probe` outlive the shell.
  desktop_shell_t(app::i_ui_texts_t& texts, config::config_provider_t* settings,
                  platform::i_permission_probe_t& probe, const permission_reminder_inputs_t& inputs,
                  desktop_shell_hooks_t hooks = {});
  ~desktop_shell_t();
  desktop_shell_t(const desktop_shell_t&) = delete;
  desktop_shell_t& operator=(const desktop_shell_t&) = delete;

  tray_t& tray() { return tray_; }
  // The reminder's window; null when the rule asked for none and the user
  // has not opened it.
  permissions_window_t* reminder() { return reminder_.get(); }
  // The system-permissions window as the user asks for it (the Help menu,
  // the accept windows): the reminder's window, made now if there is none,
  // tested again and brought forward.
  permissions_window_t& open_system_permissions();
  notification_centre_t& notifications() { return notifications_; }
  // The application menu, in the tray's menu; filled anew each time it shows.
  QMenu& app_menu() { return app_menu_; }
  void reload_app_menu();
  // Off while the keyboard goes to a remote machine: the menus' shortcuts
  // are kept aside (a rebuilt menu's too) and come back when it is on.
  void set_menu_shortcuts(bool enabled);
  open_prompt_t& prompt() { return prompt_; }
  // The question a remote user's quit asks the local one; null when none is open.
  QMessageBox* quit_question() { return quit_question_.get(); }
  // The tray's new connection window; null before it was first asked for.
  new_connection_window_t* new_connection() { return new_connection_.get(); }
  // The settings window and the About window, made the first time they are
  // asked for and kept; null before.
  settings_window_t* settings_window() { return settings_window_.get(); }
  about_window_t* about_window() { return about_window_.get(); }
  // Nothing while the build or the user locked the settings; a second call
  // brings the same window forward.
  void open_settings(settings_opening_t page = settings_opening_t::plain);
  void open_about();
  // Only where the build allows accounts: the account sheet (without the
  // settings windows' context, a notice where to sign in). With
  // `open_address_book_on_login` (the program asked, not the user) a login
  // goes on to the address book. Null before or when not allowed.
  void open_account(bool open_address_book_on_login = false);
  QMessageBox* account_notice() { return account_notice_.get(); }
  account_window_t* account_window() { return account_window_.get(); }
  // The settings window is made anew the next time it shows, at once when
  // it shows now (a required login ended).
  void reset_settings_window();
  // The installer of this copy, beside this process.
  void open_install();
  void show_address_book();
  void close_address_book();

  // The usage-reporting choice made in the install view before this start,
  // once: its owner calls it when it listens.
  void carry_consent();

  // Whether a second start can hand its links to this shell.
  bool takes_handed_requests() const { return handoff_notifier_ != nullptr; }

  // A link or file from outside: asked about, never connected by itself.
  void open_from_outside(const std::string& text);
  // The menu's session player: a file dialog on the recordings folder; the
  // chosen recording plays. The dialog while it shows, else null.
  void open_session_player();
  QFileDialog* session_player() const { return player_.data(); }
  void play_recording(const QString& path);
  // The desktop's power-off or sleep notice: quits in the logout window
  // after a power-off notice belong to the logout (no relaunch).
  void power_notice(platform::power_notice_t notice);
  bool in_logout() const;

  // What the shell asks of its owner; the menus' support-queue and
  // address-book items show only while someone listens.
 Q_SIGNALS:
  // A session the user asked for.
  void session_asked(const QString& address, int session_type);
  // Ends the frontend; with `relaunch` the program starts again afterwards,
  // `logout`: the quit belongs to the desktop's logout.
  void quit_asked(bool relaunch, bool logout);
  // The program with these arguments, beside this process.
  void start_asked(const QStringList& arguments);
  // A session recording to play in a window.
  void play_asked(const QString& path);
  // A link to open outside the program.
  void url_asked(const QUrl& url);
  // The install view's usage-reporting choice, for the frontend.
  void consent_carried(bool consent);
  // The support-queue window and the request sheet.
  void support_queue_asked();
  void support_asked();
  // The session window opened for `address`, with its chat, forward.
  void chat_asked(const QString& address);
  // The tray icon was clicked; `unread` while the badge shows.
  void reopen_asked(bool unread);
  // The address book's window: from the menu; after a login the program
  // asked for; closed after a sign-out.
  void address_book_asked();
  void show_address_book_asked();
  void close_address_book_asked();

 private:
  template <typename signal_t>
  bool listened(signal_t signal) const {
    return isSignalConnected(QMetaMethod::fromSignal(signal));
  }
  void show_new_connection();
  void quit(bool relaunch);
  void finish_quit(bool relaunch, const quit_request_t& request);
  void ask_before_remote_quit(bool relaunch, const quit_request_t& request);
  bool current_input_remote();
  void take_handed_request();

  permissions_window_hooks_t permissions_hooks();

  app::i_ui_texts_t& texts_;
  platform::i_permission_probe_t& probe_;
  desktop_shell_hooks_t hooks_;
  tray_t tray_;
  notification_centre_t notifications_;
  open_prompt_t prompt_;
  config::config_provider_t* settings_;
  QMenu app_menu_;
  std::unique_ptr<new_connection_window_t> new_connection_;
  std::unique_ptr<permissions_window_t> reminder_;
  std::unique_ptr<settings_window_t> settings_window_;
  std::unique_ptr<about_window_t> about_window_;
  std::optional<std::chrono::steady_clock::time_point> logout_notice_;
  std::unique_ptr<QObject> input_times_;  // stamps `last_input_time_`
  std::optional<std::uint32_t> last_input_time_;
  std::unique_ptr<QMessageBox> quit_question_;
  std::unique_ptr<QMessageBox> account_notice_;
  std::unique_ptr<account_window_t> account_window_;
  bool menu_shortcuts_ = true;
  app::open_handoff_listener_t handoff_;
  std::unique_ptr<QSocketNotifier> handoff_notifier_;
  QPointer<QFileDialog> player_;
};

}  // namespace ui
