#include "ui/shell/window_host.h"

#include <dlfcn.h>
#include <link.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QTimer>
#include <cstdlib>

#include "app/frontend/frontend.h"
#include "app/frontend/open_request.h"
#include "app/platform/command_runner.h"
#include "app/platform/external_commands.h"
#include "base/logging/logger.h"
#include "base/strings/key_prefix.h"
#include "config/store/derived_settings.h"
#include "ui/widgets/window_helpers.h"

namespace ui {

// Qt ends the process when it cannot open its display: ask the server
// first.
bool display_answers() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return false;
  xcb_connection_t* connection = xcb_connect(display, nullptr);
  const bool ok = connection != nullptr && xcb_connection_has_error(connection) == 0;
  if (connection != nullptr) xcb_disconnect(connection);
  return ok;
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The leak check of the sanitizer builds names a library's blocks by its
// module: Mesa's drivers, unloaded with the application, would leave blocks
// of no name that no suppression can match. They stay loaded to the end.
void keep_libraries_loaded() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void*) {
        if (info->dlpi_name != nullptr && *info->dlpi_name != '\0') {
          ::dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
        return 0;
      },
      nullptr);
}
#else
void keep_libraries_loaded() {}
#endif

}  // namespace

window_host_t::window_host_t(platform::main_queue_t& queue,
                             std::unique_ptr<platform::i_sleep_inhibitor_t> inhibitor)
    : link_(queue),
      main_loop_(queue),
      keep_awake_(std::move(inhibitor)),
      activity_(&keep_awake_,
                [this] { return setting_on(link_.settings, "tq.ui.cfg_no_display_sleep"); }) {
  application_ = std::make_unique<QApplication>(argc_, argv_);
  name_application();
  relay_notices_ = std::make_unique<QObject>();
  message_notices_ = std::make_unique<QObject>();
  // Closed windows are hidden and kept: the frontend decides when to end.
  QApplication::setQuitOnLastWindowClosed(false);
  pump_ = std::make_unique<main_queue_pump_t>(link_.queue);
  session_windows_env_t env;
  env.loop = &main_loop_;
  env.activity = &activity_;
  env.requests = &requests_;
  env.opener = &settings_opener_;
  env.chats = &chats_;
  env.open_address_book = [this] { open_address_book(); };
  env.own_desks = [this] { return own_desk_host(); };
  session_windows_ = std::make_unique<session_windows_t>(link_, std::move(env));
}

window_host_t::~window_host_t() {
  keep_libraries_loaded();
  address_book_.reset();
  power_notifier_.reset();
  power_notices_.reset();
  link_.shell.reset();
  session_windows_.reset();
  pump_.reset();
  relay_notices_.reset();
  message_box_.reset();
  message_notices_.reset();
  application_.reset();
}

void window_host_t::relay_changed() {
  // Changes that come before the main thread read the last one are read
  // with it.
  if (relay_notice_queued_.exchange(true)) return;
  QMetaObject::invokeMethod(
      relay_notices_.get(),
      [this] {
        relay_notice_queued_.store(false);
        if (!session_windows_) return;
        for (const auto& window : windows().windows()) window->relay_changed();
      },
      Qt::QueuedConnection);
}

void window_host_t::discovery_changed() {
  if (discovery_notice_queued_.exchange(true)) return;
  QMetaObject::invokeMethod(
      relay_notices_.get(),
      [this] {
        discovery_notice_queued_.store(false);
        speed_dial_model_t* model = session_windows_ ? session_windows_->speed_dial() : nullptr;
        if (model == nullptr) return;
        model->fetch();
        model->notify();
      },
      Qt::QueuedConnection);
}

void window_host_t::show_message(const std::string& title, const std::string& text) {
  QMetaObject::invokeMethod(
      message_notices_.get(),
      [this, heading = QString::fromStdString(title), body = QString::fromStdString(text)] {
        // A newer message takes the place of one still open.
        message_box_ =
            std::make_unique<QMessageBox>(QMessageBox::Warning, heading, body, QMessageBox::Ok);
        // Parts of the text may come from the server: never read as markup.
        message_box_->setTextFormat(Qt::PlainText);
        message_box_->show();
        message_box_->raise();
        logger_.info("A message box shows: %s", body.simplified().toUtf8().constData());
      },
      Qt::QueuedConnection);
}

void window_host_t::run_for(std::uint64_t limit_us) {
  const auto ms = static_cast<int>(limit_us / 1000 > 0 ? limit_us / 1000 : 1);
  // A loop of its own for the slice: processEvents with a time limit does
  // not wait for events, it only stops early.
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// What the shell asks for, while it lasts.
void window_host_t::listen_to(desktop_shell_t& shell) {
  QObject::connect(&shell, &desktop_shell_t::session_asked, &shell,
                   [this](const QString& address, int session_type) {
                     session_windows_->activate_or_connect(address, session_type);
                   });
  QObject::connect(&shell, &desktop_shell_t::reopen_asked, &shell,
                   [this](bool unread) { session_windows_->reopen(unread); });
  QObject::connect(&shell, &desktop_shell_t::chat_asked, &shell, [this](const QString& address) {
    window_controller_t* window = windows().window_for(address.toStdString());
    if (window == nullptr) {
      logger_.info("No session window for the clicked chat of %s", address.toUtf8().constData());
      return;
    }
    window->show_chat();
  });
  QObject::connect(&shell, &desktop_shell_t::quit_asked, &shell,
                   [this](bool relaunch, bool logout) {
                     if (link_.actions.quit) link_.actions.quit(relaunch, logout);
                   });
  QObject::connect(&shell, &desktop_shell_t::play_asked, &shell, [this](const QString& path) {
    if (link_.actions.play) link_.actions.play(path.toStdString());
  });
  QObject::connect(&shell, &desktop_shell_t::start_asked, &shell, &start_program);
  QObject::connect(&shell, &desktop_shell_t::url_asked, &shell,
                   [](const QUrl& url) { QDesktopServices::openUrl(url); });
  QObject::connect(&shell, &desktop_shell_t::consent_carried, &shell, [this](bool consent) {
    if (link_.actions.carry_consent) link_.actions.carry_consent(consent);
  });
  // From the menu, after a login the program asked for, and on a sign-out.
  QObject::connect(&shell, &desktop_shell_t::address_book_asked, &shell,
                   [this] { open_address_book(); });
  QObject::connect(&shell, &desktop_shell_t::show_address_book_asked, &shell,
                   [this] { open_address_book(); });
  QObject::connect(&shell, &desktop_shell_t::close_address_book_asked, &shell, [this] {
    if (address_book_) address_book_->close();
  });
}

bool window_host_t::all_closed() { return windows().all_closed(); }

own_desk_host_t* window_host_t::own_desk_host() {
  if (own_desks_ || link_.settings == nullptr) return own_desks_.get();
  own_desk_host_t::env_t env;
  env.texts = &link_.texts(link_.settings);
  env.settings = link_.settings;
  env.queue = &link_.queue;
  env.frontend = [this] { return link_.frontend; };
  env.relay_state = [this] { return link_.relay_state(); };
  env.report_usage = [this](const char* event) { link_.report_usage(event); };
  env.open_url = [this](const QUrl& url) { return link_.open_page(url); };
  env.request_support = [this] { support_queue_.request_support(); };
  env.open_install = [this] {
    if (link_.shell) link_.shell->open_install();
  };
  env.set_password = [this] {
    if (link_.shell) link_.shell->open_settings(settings_opening_t::change_password);
  };
  env.show_permissions = [this] {
    if (permissions_window_t* window = link_.shell ? link_.shell->reminder() : nullptr) {
      window->show();
      window->raise();
    }
  };
  own_desks_ = std::make_unique<own_desk_host_t>(std::move(env));
  return own_desks_.get();
}

void window_host_t::use_frontend(app::frontend_t* frontend) {
  // The address book is registered with the frontend it was made with.
  if (frontend != link_.frontend) address_book_.reset();
  requests_.use(frontend);
  if (frontend != link_.frontend && own_desks_) own_desks_->close_alias_panel();
  link_.frontend = frontend;
  link_.account_source.store(frontend);
  support_queue_.use(frontend);
  if (frontend != nullptr) {
    // The windows showed before the account service was known: a login the
    // settings require is asked for now, on the main thread.
    QTimer::singleShot(0, qApp, [this] {
      if (link_.settings == nullptr ||
          !app::account_login_forced(link_.account_source.load(), link_.settings)) {
        return;
      }
      logger_.info("A login is required: the account sheet is asked for");
      settings_opener_.ask_for_account();
    });
  }
  session_windows_->use_frontend(frontend);
}

std::unique_ptr<app::i_frontend_window_t> window_host_t::open_window(
    const app::outgoing_session_config_t& config) {
  std::unique_ptr<app::i_frontend_window_t> made;
  link_.queue.post_and_wait([&] { made = session_windows_->make_window(config); });
  return made;
}

void window_host_t::use_settings(config::config_provider_t* settings) {
  if (settings == nullptr) {
    // The frames as the windows are left, the last one's on top.
    for (const auto& window : windows().windows()) window->save_frame(link_.settings);
    windows().watch_version(nullptr);
    address_book_.reset();
    power_notifier_.reset();
    power_notices_.reset();
    link_.shell.reset();
    own_desks_.reset();
    link_.settings = nullptr;
    return;
  }
  // The own identity is built from the settings it was made with.
  if (link_.settings != settings) own_desks_.reset();
  link_.settings = settings;
  // Windows made before keep the switches they were made with.
  session_windows_->use_settings(settings);
  version_watch_t::hooks_t hooks;
  // A custom build hears of its own versions elsewhere.
  hooks.standard = [] { return std::string_view(base::key_prefix()) == "tq"; };
  hooks.installed = [] { return runs_installed_copy(); };
  hooks.announce = [this](const std::string& text) {
    logger_.info("version %s of the program is available", text.c_str());
    if (link_.shell) link_.shell->notifications().show_new_version(QString::fromStdString(text));
  };
  if (!link_.shell) {
    desktop_shell_hooks_t shell;
    shell.handoff_path = app::open_handoff_path();
    shell.installed = runs_installed_copy();
    shell.global_service = [this] {
      return link_.frontend != nullptr && link_.frontend->is_global_service();
    };
    shell.forced_login_pending = [this, settings] {
      return link_.frontend != nullptr && app::account_login_forced(link_.frontend, settings);
    };
    shell.settings_context = [this, settings] { return settings_opener_.context(settings); };
    if (!input_origin_) input_origin_ = platform::make_x11_input_origin();
    shell.input_origin = input_origin_.get();
    shell.support_queue_mode = link_.actions.support_queue_mode;
    link_.shell = std::make_unique<desktop_shell_t>(link_.texts(settings), settings,
                                                    platform::system_permission_probe(),
                                                    startup_reminder_inputs(settings), shell);
    listen_to(*link_.shell);
    support_queue_.listen_to(*link_.shell);
    link_.shell->carry_consent();
    power_notices_ = platform::make_logind_power_notices([this](platform::power_notice_t notice) {
      if (link_.shell) link_.shell->power_notice(notice);
    });
    if (power_notices_ && power_notices_->fd() >= 0) {
      power_notifier_ =
          std::make_unique<QSocketNotifier>(power_notices_->fd(), QSocketNotifier::Read);
      QObject::connect(power_notifier_.get(), &QSocketNotifier::activated, power_notifier_.get(),
                       [this] { power_notices_->process(); });
    }
    logger_.info("Power-off notices %s", power_notices_ ? "from logind" : "not available");
    // The installed copy handles its links, unless the user chose another
    // program for them.
    if (runs_installed_copy()) {
      const auto runner = app::make_process_command_runner();
      const bool handled = app::external_commands_t(*runner).register_link_handlers();
      logger_.info("Link handlers %s", handled ? "set" : "not all set");
    }
  }
  // The main window with the connection panel, unless a window is open;
  // the accept-support process shows its own window instead.
  if (windows().windows().empty() && !link_.actions.support_queue_accept)
    windows().choose_window(0, "");
  // After the shell: an announcement at once is shown as its notification.
  windows().watch_version(
      std::make_unique<version_watch_t>(link_.queue, settings, base::program_version(), hooks));
}

void window_host_t::open_from_outside(const std::string& text) {
  if (link_.shell) link_.shell->open_from_outside(text);
}

std::unique_ptr<app::i_window_host_t> make_window_host(
    std::unique_ptr<platform::i_sleep_inhibitor_t> inhibitor) {
  if (!display_answers()) return nullptr;
  return std::make_unique<window_host_t>(platform::main_queue(), std::move(inhibitor));
}

}  // namespace ui
