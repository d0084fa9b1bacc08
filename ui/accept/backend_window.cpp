/*
 * Owns the backend's Qt application, accept window, menu bar, tray icon and overlays, and ties
 * their lifetimes together. The first session makes the window and all that hangs on it; later
 * sessions are added to the same window. Calls from other threads for a new acceptor are carried
 * to the main thread, while the overlays have their own lock. It also notes the desktop's
 * power-off notice and, when asked during a logout, finds out whether the backend may end.
 */
#include "ui/accept/backend_window.h"

#include <unistd.h>
#include <QDesktopServices>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <cstdlib>
#include <future>

#include "base/logging/logger.h"
#include "platform/display/window_stack.h"
#include "platform/permission_probe.h"
#include "ui/accept/logout_rule.h"
#include "ui/settings/pp_manager.h"
#include "ui/widgets/ui_text.h"
#include "ui/widgets/window_helpers.h"

namespace ui {

std::unique_ptr<backend_window_host_t> backend_window_host_t::open(platform::main_queue_t& queue,
                                                                   const std::string& power_bus) {
  // The caller asked the display server first: Qt ends the process on a
  // display it cannot open.
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return nullptr;
  // The constructor is private, so std::make_unique cannot reach it.
  std::unique_ptr<backend_window_host_t> host(new backend_window_host_t(queue, power_bus));
  return host;
}

// argc_ and argv_ are members because QApplication refers to them for as long as it lives.
backend_window_host_t::backend_window_host_t(platform::main_queue_t& queue,
                                             const std::string& power_bus)
    : queue_(queue), main_loop_(queue), guard_(platform::make_x11_window_stack()) {
  // The backend's process has none yet; a test's has its own.
  if (QApplication::instance() == nullptr)
    application_ = std::make_unique<QApplication>(argc_, argv_);
  name_application();
  // The accept window hides with its last connection: the backend decides
  // when to end.
  QApplication::setQuitOnLastWindowClosed(false);
  // Made only now that a QApplication surely exists, our own or the test's.
  pump_ = std::make_unique<main_queue_pump_t>(queue_);
  power_notices_ = platform::make_logind_power_notices(
      [this](platform::power_notice_t notice) { power_notice(notice); }, power_bus);
  // Without a source of notices, or without a descriptor to watch, the host works on and simply
  // hears of no power-off from the system.
  if (power_notices_ && power_notices_->fd() >= 0) {
    power_notifier_ =
        std::make_unique<QSocketNotifier>(power_notices_->fd(), QSocketNotifier::Read);
    QObject::connect(power_notifier_.get(), &QSocketNotifier::activated,
                     [this] { power_notices_->process(); });
  }
}

// The notifier goes before the notices whose descriptor it watches, and the application last,
// since widgets must not outlive it.
backend_window_host_t::~backend_window_host_t() {
  logout_warning_.reset();
  power_notifier_.reset();
  power_notices_.reset();
  close_windows();
  pump_.reset();
  application_.reset();
}

// May run twice, as the destructor calls it again: each step accepts what is already gone. What
// refers to the window goes before it, and the change hook before the tray that it calls, so
// nothing that shut_down changes reaches a destroyed tray.
void backend_window_host_t::close_windows() {
  guard_.set_window(nullptr);
  guard_.set_menu(nullptr);
  menu_link_.reset();
  if (window_) window_->connections_changed = nullptr;
  tray_.reset();
  permissions_.reset();
  if (window_) window_->shut_down();
  window_.reset();
  // Ended outside the lock, which a session's call may be waiting on.
  std::unique_ptr<controlled_overlays_t> overlays;
  {
    std::lock_guard<std::mutex> guard(overlays_lock_);
    overlays = std::move(overlays_);
  }
  overlays.reset();
}

// Only the first call's settings count; later calls get the same overlays whatever they pass. The
// reference holds until close_windows.
controlled_overlays_t& backend_window_host_t::overlays(config::config_provider_t* settings) {
  std::lock_guard<std::mutex> guard(overlays_lock_);
  if (!overlays_) {
    controlled_overlays_t::env_t env;
    env.queue = &queue_;
    env.settings = settings;
    env.monitors = platform::make_x11_monitor_source();
    overlays_ = std::make_unique<controlled_overlays_t>(std::move(env));
  }
  return *overlays_;
}

void backend_window_host_t::power_notice(platform::power_notice_t notice) {
  if (notice != platform::power_notice_t::shutdown) return;
  // A steady clock, so setting the system time does not stretch or shorten the logout window. A
  // further notice starts it anew.
  logout_notice_ = std::chrono::steady_clock::now();
  base::logger_t("accept").info("The desktop announced a power-off or restart");
}

bool backend_window_host_t::in_logout() const {
  // False when no notice came or when it was called off by a cancelled logout.
  return logout_notice_ && within_logout(std::chrono::steady_clock::now() - *logout_notice_);
}

// Returns without waiting: the answer comes through `answered`, either at once or later from the
// window or the warning box.
void backend_window_host_t::ask_logout(bool global, std::function<void(bool quit)> answered) {
  base::logger_t log("accept");
  // Copied into the callbacks below, so it owns `answered`. The notice is cleared before the call,
  // and whoever is told of a cancel already finds in_logout false.
  const auto reply = [this, answered = std::move(answered)](bool quit) {
    if (!quit) {
      // The logout is called off: later quits are plain ones again.
      logout_notice_.reset();
      base::logger_t("accept").info("tq_logout_cancelled");
    }
    if (answered) answered(quit);
  };
  // With no window or no texts there is nothing to ask with, so the backend may end.
  if (!window_ || texts_ == nullptr) {
    reply(true);
    return;
  }
  if (global) {
    log.info("The logout waits for the other programs");
    // Kept as a member because the window goes on using it after this call has returned.
    if (!logout_stack_) logout_stack_ = platform::make_x11_window_stack();
    if (!logout_stack_) {
      // No window list to wait on: nothing keeps the logout.
      reply(true);
      return;
    }
    window_->wait_for_other_apps(*logout_stack_, reply);
    return;
  }
  log.info("The logout asks the local user first");
  logout_warning_ = std::make_unique<QMessageBox>();
  logout_warning_->setObjectName(QStringLiteral("logout_warning"));
  logout_warning_->setIcon(QMessageBox::Warning);
  logout_warning_->setText(QStringLiteral("Logging Out..."));
  logout_warning_->setInformativeText(ui_text(*texts_, "tq.dlg.osx_quit.warning.msg"));
  QPushButton* quit =
      logout_warning_->addButton(ui_text(*texts_, "tq.menu.osx_quit"), QMessageBox::AcceptRole);
  QPushButton* cancel =
      logout_warning_->addButton(ui_text(*texts_, "tq.dlg.cancel"), QMessageBox::RejectRole);
  // Keeps Enter from picking the quit button by default. Escape or closing the box counts as
  // cancel, so the question still gets an answer.
  quit->setAutoDefault(false);
  logout_warning_->setEscapeButton(cancel);
  QObject::connect(logout_warning_.get(), &QMessageBox::buttonClicked, logout_warning_.get(),
                   [this, quit, reply](QAbstractButton* button) {
                     const bool confirmed = button == quit;
                     // The box is still sending its signal and cannot be deleted on the spot. The
                     // member is emptied before the reply, so a new question asked from there
                     // finds no old box.
                     logout_warning_.release()->deleteLater();
                     reply(confirmed);
                   });
  logout_warning_->show();
  logout_warning_->raise();
}

void backend_window_host_t::make_window(const app::acceptor_env_t& env) {
  // Borrowed, not owned; the other methods take null to mean that no session has come yet.
  texts_ = env.texts;
  accept_window_env_t made;
  made.acceptor = env;
  // The host's own loop and thread check replace what the caller's copy carried, so the acceptors
  // use the queue that Qt's loop runs here.
  made.acceptor.main_loop = &main_loop_;
  made.acceptor.on_main_thread = [this] { return queue_.is_queue_thread(); };
  made.view.texts = env.texts;
  made.view.settings = env.settings;
  // The lambda keeps this pointer and not `env`, which is a reference that may end with the call.
  config::config_provider_t* settings = env.settings;
  made.view.feature = [settings](std::uint32_t permission) {
    return pp_manager_t::is_supported_by_feature(permission, settings, true);
  };
  made.view.installed = [global = env.global_service](std::uint32_t permission) {
    return pp_manager_t::is_supported_by_install(permission, global);
  };
  made.view.probe = &platform::system_permission_probe();
  made.view.show_permissions = [this] { show_permissions(); };
  made.topmost_at = [this](int x, int y) { return guard_.topmost_at(x, y); };
  window_ = std::make_unique<accept_window_t>(std::move(made));
  guard_.set_window(window_.get());
  // The menu bar of the window; as the superuser it stays empty.
  menu_ = std::make_unique<backend_menu_t>(*env.texts, ::geteuid() == 0);
  menu_link_ = std::make_unique<accept_menu_link_t>(*window_, *menu_);
  menu_->help_page = [this] { open_help_page(); };
  guard_.set_menu(menu_.get());
  tray_ = std::make_unique<backend_tray_t>(*window_);
  // Set once the tray exists, as the hook calls it; the tray has already read the window once in
  // its constructor.
  window_->connections_changed = [this] { tray_->refresh(); };
}

void backend_window_host_t::show_permissions() {
  if (texts_ == nullptr) return;
  if (!permissions_) {
    permissions_window_hooks_t hooks;
    // Reads open_url at the click, so a handler set after the window was made is still used.
    hooks.open_url = [this](const QUrl& url) {
      if (open_url) {
        open_url(url);
      } else {
        QDesktopServices::openUrl(url);
      }
    };
    permissions_ = std::make_unique<permissions_window_t>(
        *texts_, platform::system_permission_probe(), nullptr, std::move(hooks));
  }
  permissions_->set_triggered_by_user(true);
  permissions_->refresh();
  permissions_->show();
  permissions_->raise();
  permissions_->activateWindow();
}

void backend_window_host_t::open_help_page() {
  if (texts_ == nullptr) return;
  const QUrl page = ui_link(*texts_, "tq.about.support.web.href");
  // Only a web page of our own table leaves the program.
  if (page.scheme() != QLatin1String("https")) {
    base::logger_t("accept").info("No help page to open");
    return;
  }
  if (open_url) {
    open_url(page);
  } else {
    QDesktopServices::openUrl(page);
  }
}

std::shared_ptr<app::session_acceptor_t> backend_window_host_t::make_acceptor(
    app::i_acceptor_session_t& session, const app::acceptor_env_t& env) {
  if (!queue_.is_queue_thread()) {
    // The window is made and the session added on the main thread, which
    // the caller waits for.
    std::shared_ptr<app::session_acceptor_t> made;
    // The captures by reference hold because send returns only after the call has run. On the main
    // thread the same method then takes the direct path below.
    main_loop_.send(base::ret_method_t<void>([&] { made = make_acceptor(session, env); }));
    return made;
  }
  // The first session's `env` shapes the window; those of later sessions are not read.
  if (!window_) make_window(env);
  std::shared_ptr<app::session_acceptor_t> acceptor = window_->add_connection(session);
  // A refused session leaves the window unplaced, so the next one that is added still places it.
  if (acceptor) place_window();
  return acceptor;
}

void backend_window_host_t::place_window() {
  if (placed_ || !window_) return;
  // Set before the screen is looked up, so a missing screen is not tried again.
  placed_ = true;
  QWidget* frame = window_->window();
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->geometry();
  // On a 1920 by 1080 screen at the origin the centre is (959, 539), so a 400 by 300 window moves
  // to (759, 389).
  frame->move(area.center() - QPoint(frame->width() / 2, frame->height() / 2));
}

void backend_window_host_t::run_for(std::uint64_t limit_us) {
  // Whole milliseconds, rounded down but at least one: 2500 gives 2, and 999 gives 1 and not 0.
  const auto ms = static_cast<int>(limit_us / 1000 > 0 ? limit_us / 1000 : 1);
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace ui
