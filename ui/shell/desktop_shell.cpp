/*
 * Ties the tray, its menus, the notifications, the secondary windows and the quit path together,
 * and passes what the user wants to the frontend as signals. Events come in from tray clicks, menu
 * actions, power notices and the socket on which a second start hands over a request. The
 * settings, account, About, permissions and new-connection windows are made when first needed and
 * then reused. A quit gathers its facts in quit, may wait for an answer in a message box, and ends
 * in finish_quit, which emits quit_asked. Two stored times feed that decision: the last input
 * handled and the last power-off notice.
 */
#include "ui/shell/desktop_shell.h"

#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QInputEvent>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <system_error>

#include "app/frontend/open_handoff.h"
#include "app/frontend/open_request.h"
#include "app/platform/helper_tool_client.h"
#include "base/logging/logger.h"
#include "base/strings/key_prefix.h"
#include "config/locations/data_locations.h"
#include "platform/executable.h"
#include "ui/settings/account_page.h"
#include "ui/widgets/client_config.h"
#include "ui/widgets/install/install_view.h"
#include "ui/widgets/ui_defaults.h"
#include "ui/widgets/ui_text.h"
#include "ui/widgets/window_helpers.h"

namespace ui {

namespace {

base::logger_t& logger() {
  static base::logger_t log("desktop_shell");
  return log;
}

}  // namespace

bool runs_installed_copy() {
  std::error_code failed;
  // canonical resolves links and needs the file to exist. With the error code it does not throw
  // for a missing installed copy, which then simply counts as not being the running one.
  const std::filesystem::path installed =
      std::filesystem::canonical(app::helper_tool_client_t::installed_executable(), failed);
  if (failed) return false;
  return installed == std::filesystem::path(platform::executable_path());
}

backup_outcome_t back_up_frontend_settings() {
  const base::string_t path = app::data_locations::user_data_path("user.conf");
  const backup_outcome_t outcome =
      back_up_user_config(path.c_str(), runs_installed_copy(), static_cast<unsigned>(::getgid()));
  // The outcome's numeric value is the index, so this order has to follow backup_outcome_t, and a
  // new outcome needs a name here too.
  static constexpr const char* names[] = {"skipped", "refreshed", "restored", "failed"};
  logger().info("Backup of %s: %s", path.c_str(), names[static_cast<int>(outcome)]);
  return outcome;
}

permission_reminder_inputs_t startup_reminder_inputs(config::config_provider_t* settings) {
  permission_reminder_inputs_t inputs;
  inputs.installed = runs_installed_copy();
  inputs.incoming_allowed =
      client_config_t(settings).allows(client_feature_t::incoming_connections);
  return inputs;
}

namespace {

// `guard` ends the delayed chat with the shell.
notification_actions_t notification_actions(desktop_shell_t& shell, app::i_ui_texts_t& texts,
                                            QObject* guard) {
  notification_actions_t actions;
  actions.open_download_page = [&shell, &texts] {
    const QUrl page = ui_link(texts, "tq.connect.install.href");
    logger().info("The download page is asked for");
    if (page.isValid()) emit shell.url_asked(page);
  };
  // The inner lambda copies the address, because it runs after the delay, when the reference
  // passed in here may no longer be valid.
  actions.open_chat = [&shell, guard](const QString& address) {
    // The click's own window activation settles first.
    QTimer::singleShot(chat_show_delay_ms, guard,
                       [&shell, address] { emit shell.chat_asked(address); });
  };
  return actions;
}

open_prompt_hooks_t prompt_hooks(desktop_shell_t& shell, config::config_provider_t* settings,
                                 std::function<bool(const std::string&)> account_link) {
  open_prompt_hooks_t prompt;
  prompt.account_link = std::move(account_link);
  prompt.connect = [&shell](const QString& address, int session_type) {
    emit shell.session_asked(address, session_type);
  };
  prompt.start_mode = [&shell](const QStringList& arguments) { emit shell.start_asked(arguments); };
  // Evaluated once, while the shell is being built, not at each link.
  prompt.outgoing_allowed =
      client_config_t(settings).allows(client_feature_t::outgoing_connections);
  return prompt;
}

// Keeps the server time of the last key or button action the program
// handled: the action a quit came from.
class input_time_filter_t final : public QObject {
 public:
  // Keeps a reference, so each matching event writes straight into the caller's optional, which
  // stays empty until the first key or button event.
  explicit input_time_filter_t(std::optional<std::uint32_t>& last) : last_(last) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
        // The four event types above all derive from QInputEvent, which is what makes this
        // static_cast valid; a type added there must do so too. The time is narrowed to 32 bits,
        // the width in which it is kept and later handed to injected_at.
        last_ = static_cast<std::uint32_t>(static_cast<QInputEvent*>(event)->timestamp());
        break;
      default:
        break;
    }
    // The base class returns false, so the event still reaches its target: this filter only
    // watches.
    return QObject::eventFilter(watched, event);
  }

 private:
  std::optional<std::uint32_t>& last_;
};

// How long a quit waits for the server's word on where its input came from.
constexpr std::chrono::milliseconds origin_wait{500};

}  // namespace

// Members are initialised in the order the class declares them, and several steps here rely on it.
// hooks_ is filled before handoff_ reads its path, since the parameter has been moved from by
// then. tray_ exists before the notifications take its menu as guard. prompt_ comes before
// settings_, so its hooks get the parameter and not the member. The login callback names windows
// declared still later and must not run before construction is over.
desktop_shell_t::desktop_shell_t(app::i_ui_texts_t& texts, config::config_provider_t* settings,
                                 platform::i_permission_probe_t& probe,
                                 const permission_reminder_inputs_t& inputs,
                                 desktop_shell_hooks_t hooks)
    : texts_(texts),
      probe_(probe),
      hooks_(std::move(hooks)),
      tray_(texts, QImage()),
      notifications_(texts, tray_, notification_role_t::frontend,
                     notification_actions(*this, texts, &tray_.menu())),
      prompt_(
          texts,
          prompt_hooks(*this, settings,
                       [this](const std::string& link) {
                         const QString text = QString::fromStdString(link);
                         // The account window gets the link first, then each account page inside
                         // the settings window, until one completes the login. False tells the
                         // prompt that no page took it.
                         if (account_window_ && account_window_->page()->complete_web_login(text)) {
                           return true;
                         }
                         if (!settings_window_) return false;
                         // The page has no meta-object of its own:
                         // qobject_cast would take any widget.
                         for (QWidget* child : settings_window_->findChildren<QWidget*>()) {
                           auto* page = dynamic_cast<account_page_t*>(child);
                           if (page != nullptr && page->complete_web_login(text)) {
                             return true;
                           }
                         }
                         return false;
                       })),
      settings_(settings),
      handoff_(hooks_.handoff_path) {
  // Without an origin to ask, the recorded times would have no use. Installed on the application
  // object, the filter sees the events of all widgets, not just the shell's. When it is not
  // installed, last_input_time_ stays empty and a quit counts as local.
  if (hooks_.input_origin != nullptr && QCoreApplication::instance() != nullptr) {
    input_times_ = std::make_unique<input_time_filter_t>(last_input_time_);
    QCoreApplication::instance()->installEventFilter(input_times_.get());
  }
  app_menu_.setTitle(product_display_name());
  app_menu_.setObjectName(QStringLiteral("app_menu"));
  reload_app_menu();
  // Rebuilt each time it opens, so it follows the settings and the state.
  QObject::connect(&app_menu_, &QMenu::aboutToShow, &app_menu_, [this] { reload_app_menu(); });
  tray_.set_app_menu(&app_menu_);
  tray_.message_clicked = [this] { notifications_.clicked(); };
  tray_.clicked = [this] { emit reopen_asked(tray_.badge()); };
  // Without outgoing sessions the new-connection item only brings the
  // windows forward (or opens the first when none shows).
  if (client_config_t(settings).allows(client_feature_t::outgoing_connections)) {
    tray_.new_connection_window = [this] { show_new_connection(); };
  } else {
    tray_.new_connection_window = [this] { emit reopen_asked(false); };
  }
  logger().info("Tray icon shown with %d menu entries",
                static_cast<int>(tray_.menu().actions().size()));
  if (!hooks_.handoff_path.empty()) {
    std::string problem;
    // A failed listen is not fatal: the notifier stays null, takes_handed_requests answers false,
    // and the rest of the shell works as usual.
    if (handoff_.listen(problem)) {
      // The notifier calls back from the event loop when the listener's descriptor becomes
      // readable. It is declared after handoff_ and so destroyed before it, which keeps it from
      // watching a descriptor that is already gone.
      handoff_notifier_ = std::make_unique<QSocketNotifier>(handoff_.fd(), QSocketNotifier::Read);
      QObject::connect(handoff_notifier_.get(), &QSocketNotifier::activated,
                       handoff_notifier_.get(), [this] { take_handed_request(); });
      logger().info("Links from a second start are taken");
    } else {
      logger().warning("Links from a second start are not taken (%s)", problem.c_str());
    }
  }
  const permission_reminder_t reminder = permission_reminder(settings, probe, inputs);
  // This return ends the constructor on starts without a reminder, so set-up that every start
  // needs has to come before it.
  if (reminder == permission_reminder_t::none) return;
  reminder_ = std::make_unique<permissions_window_t>(texts, probe, settings, permissions_hooks());
  reminder_->set_triggered_by_user(reminder == permission_reminder_t::by_user);
  show_placed(*reminder_);
  reminder_->raise();
  logger().info("Permissions reminder shown (%s)",
                reminder == permission_reminder_t::by_user ? "after a restart" : "at start-up");
}

// app_menu_ is declared after tray_ and therefore destroyed first. The tray has to let go of the
// menu while both still exist.
desktop_shell_t::~desktop_shell_t() { tray_.set_app_menu(nullptr); }

void desktop_shell_t::carry_consent() {
  // The key's presence decides, not its value: a stored "off" is carried over just as "on" is.
  if (!has_ui_default(settings_, consent_on_update_key)) return;
  const bool consent = read_ui_default(settings_, consent_on_update_key);
  // Removed before the signal goes out, so a second call stops at the check above. A call made
  // while nobody listens would use up the choice.
  remove_ui_default(settings_, consent_on_update_key);
  logger().info("The install view's usage-reporting choice (%s) is applied",
                consent ? "on" : "off");
  emit consent_carried(consent);
}

permissions_window_hooks_t desktop_shell_t::permissions_hooks() {
  permissions_window_hooks_t window_hooks;
  window_hooks.open_url = [this](const QUrl& url) { emit url_asked(url); };
  // The window has left its mark for the next start; this one ends and
  // starts the program again.
  window_hooks.restart = [this] {
    logger().info("Restarting for the system permissions");
    // The restart takes the same path as a menu quit, so the question about remote input can come
    // up here too, and finish_quit may still drop the relaunch.
    quit(true);
  };
  return window_hooks;
}

permissions_window_t& desktop_shell_t::open_system_permissions() {
  if (!reminder_) {
    reminder_ =
        std::make_unique<permissions_window_t>(texts_, probe_, settings_, permissions_hooks());
  }
  // Set on every call, because a window left from the start-up reminder may still carry the other
  // value.
  reminder_->set_triggered_by_user(true);
  reminder_->refresh();
  show_placed(*reminder_);
  reminder_->raise();
  reminder_->activateWindow();
  logger().info("System permissions shown at the user's request");
  return *reminder_;
}

// Builds state and actions from scratch on each call and hands both to fill_app_menu. Nothing is
// carried over from the previous filling except menu_shortcuts_, which is applied again
// afterwards.
void desktop_shell_t::reload_app_menu() {
  app_menu_state_t state;
  state.installed = hooks_.installed;
  // An unset hook reads as false. The test before the call matters, as calling an empty
  // std::function throws.
  state.global_service = hooks_.global_service && hooks_.global_service();
  state.forced_login_pending = hooks_.forced_login_pending && hooks_.forced_login_pending();
  app_menu_actions_t actions;
  actions.install = [this] { open_install(); };
  // Hidden session windows count as closed, which ends the frontend: the
  // windows go to the task bar instead.
  actions.hide = [] {
    // Open menus are top-level widgets as well, so they are left out; only real windows are
    // minimised.
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->isVisible() && qobject_cast<QMenu*>(window) == nullptr) window->showMinimized();
    }
  };
  actions.settings = [this] { open_settings(); };
  actions.about = [this] { open_about(); };
  // Actions without a listener stay empty, which keeps their items from showing. The connection is
  // looked up at each rebuild, so a listener that connects later gets its item the next time the
  // menu opens.
  if (listened(&desktop_shell_t::support_queue_asked))
    actions.support_queue = [this] { emit support_queue_asked(); };
  if (listened(&desktop_shell_t::support_asked))
    actions.request_support = [this] { emit support_asked(); };
  if (listened(&desktop_shell_t::address_book_asked))
    actions.address_book = [this] { emit address_book_asked(); };
  actions.recordings = [this] { open_session_player(); };
  actions.quit = [this] {
    logger().info("Quit from the application menu");
    quit(false);
  };
  fill_app_menu(app_menu_, texts_, client_config_t(settings_), state, actions);
  // The refilled menu does not know about the setting. Without this line, opening the menu during
  // a remote session would bring its shortcuts back.
  if (!menu_shortcuts_) ui::set_shortcuts_enabled(app_menu_, false);
  int shown = 0;
  for (const QAction* action : app_menu_.actions()) {
    if (action->isVisible() && !action->isSeparator()) ++shown;
  }
  logger().info("Application menu with %d items", shown);
}

void desktop_shell_t::set_menu_shortcuts(bool enabled) {
  // A repeated call with the same value changes nothing; the flag is kept for the menus that
  // reload_app_menu fills later.
  if (enabled == menu_shortcuts_) return;
  menu_shortcuts_ = enabled;
  ui::set_shortcuts_enabled(app_menu_, enabled);
  logger().info("Menu shortcuts %s", enabled ? "back" : "kept aside for the remote machine");
}

void desktop_shell_t::open_settings(settings_opening_t page) {
  // Two silent or logged refusals come before any window is made: no context to build it from, and
  // settings that are locked.
  if (!hooks_.settings_context) return;
  if (!client_config_t(settings_).allows(client_feature_t::change_settings)) {
    logger().info("The settings are locked: no settings window");
    return;
  }
  if (!settings_window_)
    settings_window_ = std::make_unique<settings_window_t>(hooks_.settings_context());
  // Shown first: showing makes the pages anew on the default one.
  show_placed(*settings_window_);
  settings_window_->raise();
  settings_window_->activateWindow();
  if (page == settings_opening_t::change_password) settings_window_->show_change_password_dialog();
  if (page == settings_opening_t::telemetry) settings_window_->show_telemetry_contest();
  // The number is the enum's value: 0 for the plain opening, -1 for the password dialog, 2 for
  // telemetry.
  logger().info("Settings window shown (page %d)", static_cast<int>(page));
}

// Ends in one of three ways: nothing but a log line where accounts are not allowed, the account
// window where the frontend supplies a settings context, and otherwise a notice that is made once
// and shown again on later calls.
void desktop_shell_t::open_account(bool open_address_book_on_login) {
  if (!client_config_t(settings_).allows(client_feature_t::user_account)) {
    logger().info("Accounts are not allowed: no account window");
    return;
  }
  logger().info("The account window is asked for");
  if (hooks_.settings_context) {
    if (!account_window_)
      account_window_ = std::make_unique<account_window_t>(hooks_.settings_context());
    account_window_->open_for(open_address_book_on_login);
    logger().info("Account window shown");
    return;
  }
  if (!account_notice_) {
    account_notice_ =
        std::make_unique<QMessageBox>(QMessageBox::Information, ui_text(texts_, "tq.account.title"),
                                      ui_text(texts_, "tq.account.login_required"));
    account_notice_->setObjectName(QStringLiteral("account_notice"));
  }
  // open returns at once, unlike exec, so no nested event loop runs inside the caller.
  account_notice_->open();
  account_notice_->raise();
}

void desktop_shell_t::reset_settings_window() {
  if (!settings_window_) return;
  // Has to be read before the reset, which destroys the window. A window that was hidden is not
  // rebuilt here but by the next open_settings.
  const bool shown = settings_window_->isVisible();
  settings_window_.reset();
  logger().info("The settings window is made anew");
  // Goes through the usual opening, so the lock is checked again and the new window starts on its
  // default page, whatever page was showing before.
  if (shown) open_settings();
}

void desktop_shell_t::open_install() { emit start_asked({QStringLiteral("--installer")}); }

void desktop_shell_t::show_address_book() {
  // The signal would reach nobody without a listener; checking first leaves a log line that
  // explains why no window appeared.
  if (!listened(&desktop_shell_t::show_address_book_asked)) {
    logger().info("The address book is asked for: there is no address-book window");
    return;
  }
  emit show_address_book_asked();
}

void desktop_shell_t::close_address_book() { emit close_address_book_asked(); }

void desktop_shell_t::open_about() {
  if (!hooks_.settings_context) return;
  if (!about_window_) about_window_ = std::make_unique<about_window_t>(hooks_.settings_context());
  show_placed(*about_window_);
  about_window_->raise();
  logger().info("About window shown");
}

// Decides whether a quit goes ahead at once or waits for the local user. During a logout or in
// support-queue mode the input's origin is not looked up and remote stays false.
void desktop_shell_t::quit(bool relaunch) {
  quit_request_t request;
  request.logout = in_logout();
  request.support_queue_mode = hooks_.support_queue_mode;
  // Asked only when it matters: the server's word may take a moment.
  request.remote = !request.logout && !request.support_queue_mode && current_input_remote();
  // The question does not block: this call returns while the box is still open, and the quit goes
  // on from its button or not at all.
  if (quit_asks_first(request)) {
    ask_before_remote_quit(relaunch, request);
    return;
  }
  finish_quit(relaunch, request);
}

bool desktop_shell_t::current_input_remote() {
  // With no origin source, or before any key or button event, there is nothing to ask about and
  // the quit counts as local.
  if (hooks_.input_origin == nullptr || !last_input_time_) return false;
  const std::optional<bool> injected =
      hooks_.input_origin->injected_at(*last_input_time_, origin_wait);
  if (!injected) logger().info("Where the quit's input came from is unknown: taken as local");
  // An answer missing after the wait becomes false, so a silent server cannot keep the local user
  // from quitting.
  return injected.value_or(false);
}

void desktop_shell_t::ask_before_remote_quit(bool relaunch, const quit_request_t& request) {
  logger().info("A remote user's input asked to quit: the local user is asked");
  // A second quit while a question is open replaces the box. The old one's handler goes with it,
  // since the box is also the context of its connection.
  quit_question_ = std::make_unique<QMessageBox>();
  quit_question_->setObjectName(QStringLiteral("remote_quit_question"));
  quit_question_->setIcon(QMessageBox::Warning);
  quit_question_->setWindowTitle(product_display_name());
  quit_question_->setText(ui_text(texts_, "tq.dlg.osx_quit.warning.title"));
  quit_question_->setInformativeText(ui_text(texts_, "tq.dlg.osx_quit.warning.msg"));
  QPushButton* quit_button =
      quit_question_->addButton(ui_text(texts_, "tq.menu.osx_quit"), QMessageBox::AcceptRole);
  QPushButton* cancel =
      quit_question_->addButton(ui_text(texts_, "tq.dlg.cancel"), QMessageBox::RejectRole);
  // Return, which a remote keyboard can press too, never confirms.
  quit_button->setAutoDefault(false);
  quit_question_->setDefaultButton(cancel);
  quit_question_->setEscapeButton(cancel);
  // relaunch and request are captured by value: request refers to a local of quit, which has
  // returned long before anyone clicks.
  QObject::connect(quit_question_.get(), &QMessageBox::buttonClicked, quit_question_.get(),
                   [this, quit_button, relaunch, request](QAbstractButton* button) {
                     // Only the quit button confirms; any other way of closing the box that
                     // reports a button, such as Escape, counts as a cancel.
                     const bool confirmed = button == quit_button;
                     logger().info("The local user %s the remote user's quit",
                                   confirmed ? "confirmed" : "cancelled");
                     // The question goes after its own signal.
                     quit_question_.release()->deleteLater();
                     // Calls finish_quit and not quit, which would look at the input's origin
                     // afresh and could ask a second time.
                     if (confirmed) finish_quit(relaunch, request);
                   });
  quit_question_->show();
  quit_question_->raise();
  quit_question_->activateWindow();
}

// relaunch is only the wish; relaunches has the last word. A restart wanted during a logout, for
// example, comes in as true and leaves as quit_asked(false, true).
void desktop_shell_t::finish_quit(bool relaunch, const quit_request_t& request) {
  const bool again = relaunches(relaunch, request);
  if (relaunch && !again) logger().info("No relaunch: the desktop is logging out");
  emit quit_asked(again, request.logout);
}

void desktop_shell_t::power_notice(platform::power_notice_t notice) {
  switch (notice) {
    case platform::power_notice_t::shutdown:
      // The steady clock keeps the measured age right when the wall clock is changed. A further
      // notice starts the time over.
      logout_notice_ = std::chrono::steady_clock::now();
      logger().info("The desktop announced a power-off or restart");
      break;
    case platform::power_notice_t::sleep:
      logger().info("The desktop goes to sleep");
      break;
    case platform::power_notice_t::wake:
      logger().info("The desktop woke up");
      break;
  }
}

bool desktop_shell_t::in_logout() const {
  // False until a first notice arrives. The age is measured at each call and nothing resets the
  // mark, so the state ends through within_logout alone, even if the power-off was called off.
  return logout_notice_ && within_logout(std::chrono::steady_clock::now() - *logout_notice_);
}

void desktop_shell_t::open_from_outside(const std::string& text) { prompt_.open(text); }

void desktop_shell_t::show_new_connection() {
  // Closing the window does not clear this pointer, so later requests bring back the same one. The
  // shell owns it, which keeps the captured this valid for its callback.
  if (!new_connection_) {
    new_connection_ = std::make_unique<new_connection_window_t>(texts_, [this](const QString& to) {
      logger().info("A new connection to %s asked for", to.toUtf8().constData());
      emit session_asked(to, app::session_type_desktop);
    });
  }
  show_placed(*new_connection_);
  new_connection_->raise();
  new_connection_->activateWindow();
}

void desktop_shell_t::take_handed_request() {
  const std::optional<std::string> text = handoff_.take();
  // A refused request ends only this turn; the notifier stays active and later requests are still
  // taken.
  if (!text) {
    logger().info("A handed request was refused");
    return;
  }
  logger().info("A second start handed over a %zu-byte request", text->size());
  // A recording plays as the menu's session player plays it; anything else
  // is a link or connection file the prompt asks about.
  if (app::is_handed_recording(*text)) {
    play_recording(QString::fromStdString(*text));
    return;
  }
  open_from_outside(*text);
}

void desktop_shell_t::play_recording(const QString& path) {
  logger().info("A recording is to play");
  emit play_asked(path);
}

void desktop_shell_t::open_session_player() {
  // The recordings folder, recordings only, one file.
  auto* chooser = new QFileDialog(nullptr, ui_text(texts_, "tq.menu.session_player"),
                                  QString::fromUtf8(app::data_locations::recordings_dir().c_str()),
                                  QStringLiteral("*.korvane"));
  // The dialog deletes itself once closed, which is why it is held by no unique_ptr.
  chooser->setAttribute(Qt::WA_DeleteOnClose);
  chooser->setFileMode(QFileDialog::ExistingFile);
  // fileSelected comes only when a file was accepted, so a cancelled dialog plays nothing.
  QObject::connect(chooser, &QFileDialog::fileSelected, chooser,
                   [this](const QString& path) { play_recording(path); });
  // player_ is a QPointer and turns null when the dialog deletes itself. Each call makes a new
  // dialog, and player_ follows the latest.
  player_ = chooser;
  show_placed(*chooser);
  logger().info("The session player shows the recordings");
}

}  // namespace ui
