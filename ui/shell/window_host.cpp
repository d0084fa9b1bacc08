#include "ui/shell/window_host.h"

#include <dlfcn.h>
#include <link.h>
#include <xcb/xcb.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <thread>

#include "app/frontend/frontend.h"
#include "app/frontend/open_request.h"
#include "app/platform/command_runner.h"
#include "app/platform/external_commands.h"
#include "app/platform/helper_tool_client.h"
#include "base/logging/logger.h"
#include "base/strings/key_prefix.h"
#include "config/locations/data_locations_paths.h"
#include "config/store/config_item.h"
#include "config/store/derived_settings.h"
#include "netservices/tunnel/startup_script_settings.h"
#include "netservices/tunnel/tcp_tunnel_rules.h"
#include "ui/files/file_manager_window.h"
#include "ui/main/connection_panel.h"
#include "ui/main/tiles/tiles_view.h"
#include "ui/session/features/tunnel_dialog.h"
#include "ui/session/windows/frontend_window.h"
#include "ui/settings/protected_writer.h"
#include "ui/shell/hamburger_menu.h"
#include "ui/widgets/ui_text.h"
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
      grab_([this] { grab_keyboard(true); }, [this] { grab_keyboard(false); }),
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
  configs_.push_back(std::make_unique<client_config_t>(nullptr, std::string_view()));
  windows_ = std::make_unique<panel_controller_t>([this] {
    auto window =
        std::make_unique<window_controller_t>(link_.queue, link_.texts(link_.settings), grab_);
    furnish(*window);
    window->restore_frame(link_.settings);
    return window;
  });
  windows_->set_activated_handler([this](window_controller_t* window) {
    if (window != nullptr) follow_window(*window);
  });
}

frontend_menu_t& window_host_t::menu() {
  if (menu_) return *menu_;
  frontend_menu_hooks_t hooks;
  hooks.switches = [this] {
    const client_config_t& config = *configs_.back();
    menu_switches_t s;
    s.connect = config.allows(client_feature_t::outgoing_connections);
    s.tcp_tunnel = config.allows(client_feature_t::tcp_tunnel);
    s.vpn = config.allows(client_feature_t::vpn);
    s.file_manager = config.allows(client_feature_t::file_manager);
    s.session_recording = config.allows(client_feature_t::session_recording);
    s.incoming = config.allows(client_feature_t::incoming_connections);
    return s;
  };
  hooks.setting = [this](const char* key) { return setting_on(link_.settings, key); };
  hooks.fill_app_menu = [this](QMenu& bar_menu) {
    bar_menu.clear();
    if (!link_.shell) return;
    link_.shell->reload_app_menu();
    // The tray's items, shared: one set of actions for both places.
    for (QAction* action : link_.shell->app_menu().actions()) bar_menu.addAction(action);
  };
  hooks.commands = {
      {"performClose:",
       [this] {
         if (window_controller_t* window = windows_->active()) window->close();
       }},
      // Every tab is a window of its own here.
      {"addNewTab:", [this] { open_connection_window(false); }},
      {"addNewConnectionWindow:", [this] { open_connection_window(false); }},
      {"connectDesktop:", [this] { focus_address_field(); }},
      {"connectDesktopNewTab:", [this] { open_connection_window(true); }},
      {"toggleToolbar:",
       [this] {
         window_controller_t* window = windows_->active();
         if (window == nullptr || window->session_toolbar() == nullptr) return;
         session_toolbar_t* toolbar = window->session_toolbar();
         toolbar->setVisible(!toolbar->isVisible());
         logger_.info("The session toolbar is %s", toolbar->isVisible() ? "shown" : "hidden");
       }},
      {"openHelpPage:", [this] { settings_opener_.open_help_page(); }},
      {"systemPermissionStatus:", [this] { settings_opener_.open_system_permissions(); }},
  };
  // The file manager's commands go to the active window's focused panel.
  for (const char* name :
       {"fileManagerPerformContextMenu:", "fileManagerPerformView:", "fileManagerPerformTransfer:",
        "fileManagerPerformRename:", "fileManagerPerformNewFolder:", "fileManagerPerformDelete:",
        "getInfo:", "fileManagerPerformGoBack:", "fileManagerPerformGoUp:"}) {
    hooks.commands[QString::fromLatin1(name)] = [this, name] {
      window_controller_t* window = windows_->active();
      if (window == nullptr || window->file_manager() == nullptr) return;
      if (!window->file_manager()->perform_menu_command(QString::fromLatin1(name)))
        logger_.info("The file manager takes no %s now", name);
    };
  }
  hooks.toolbar_visible = [this] {
    window_controller_t* window = windows_->active();
    return window != nullptr && window->session_toolbar() != nullptr &&
           window->session_toolbar()->isVisible();
  };
  menu_ = std::make_unique<frontend_menu_t>(link_.texts(link_.settings), std::move(hooks));
  menu_->enable_key_equivalents(true);
  return *menu_;
}

void window_host_t::follow_window(window_controller_t& window) {
  frontend_menu_t& bar = menu();
  switch (window.content()) {
    case content_mode_t::none:
      bar.show_new_connection_items();
      break;
    case content_mode_t::remote:
      if (window.shows_playback()) {
        bar.show_playback_items();
      } else {
        bar.show_desk_session_items();
      }
      break;
    case content_mode_t::vpn:
    case content_mode_t::file_manager:
      bar.show_filemanager_items();
      break;
    case content_mode_t::dialog:
      bar.show_dialog_items();
      break;
  }
  bar.set_delegate(window.menu_delegate());
  // The Keyboard menu anew over a live remote screen: its catcher of the
  // mobile system keys, let go by a dialog or a side view, is back.
  if (window.content() == content_mode_t::remote && !window.shows_playback()) {
    bar.keyboard().permission_changed();
  }
  bar.show_monitor_buttons(window.menu_channels());
  bar.set_available_file_actions(window.file_actions());
  bar.set_available_file_navigations(window.file_navigations());
  bar.display().full_screen_changed(window.isFullScreen());
  // Where the window's menu bar offers each menu now.
  if (auto* shown = window.findChild<QMenuBar*>(); shown != nullptr && window.isVisible()) {
    QStringList places;
    for (QAction* entry : shown->actions()) {
      if (!entry->isVisible()) continue;
      const QPoint centre = shown->mapToGlobal(shown->actionGeometry(entry).center());
      places << QStringLiteral("%1=%2,%3").arg(entry->text()).arg(centre.x()).arg(centre.y());
    }
    logger_.info("The menu bar offers %s", places.join(QStringLiteral("; ")).toUtf8().constData());
  }
}

void window_host_t::open_connection_window(bool focus) {
  logger_.info("A new window is asked for");
  window_controller_t* opened = windows_->open_new_window();
  if (focus && opened != nullptr) focus_address_field();
}

void window_host_t::focus_address_field() {
  window_controller_t* window = windows_->active();
  // A window busy with a session keeps it: the address goes in a new one.
  if (window == nullptr || window->content() != content_mode_t::none) {
    window = windows_->open_new_window();
    if (window == nullptr) return;
  }
  address_field_t* field = nullptr;
  // The panel class has no meta-object of its own: findChild cannot tell it.
  for (QWidget* child : window->findChildren<QWidget*>()) {
    if (auto* panel = dynamic_cast<connection_panel_t*>(child)) field = panel->address_field();
  }
  if (field == nullptr) return;
  window->raise();
  window->activateWindow();
  field->setFocus(Qt::ShortcutFocusReason);
  field->selectAll();
  logger_.info("The address field takes the focus");
}

window_host_t::~window_host_t() {
  keep_libraries_loaded();
  address_book_.reset();
  power_notifier_.reset();
  power_notices_.reset();
  link_.shell.reset();
  windows_.reset();
  menu_.reset();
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
        if (!windows_) return;
        for (const auto& window : windows_->windows()) window->relay_changed();
      },
      Qt::QueuedConnection);
}

void window_host_t::discovery_changed() {
  if (discovery_notice_queued_.exchange(true)) return;
  QMetaObject::invokeMethod(
      relay_notices_.get(),
      [this] {
        discovery_notice_queued_.store(false);
        if (!speed_dial_) return;
        speed_dial_->fetch();
        speed_dial_->notify();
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

void window_host_t::grab_keyboard(bool on) {
  // The remote machine gets the keys the menus would take.
  if (link_.shell) link_.shell->set_menu_shortcuts(!on);
  if (!on) {
    // The menu bar shares the tray menu's actions: keys no longer go to the
    // peer, so its shortcuts come back too, whatever the pointer did last.
    if (menu_) menu_->enable_key_equivalents(true);
    if (QWidget* holder = QWidget::keyboardGrabber()) holder->releaseKeyboard();
    return;
  }
  // The window that takes the keyboard is the active one.
  if (window_controller_t* window = windows_ ? windows_->active() : nullptr) {
    window->grabKeyboard();
  }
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
                     activate_or_connect(address, session_type);
                   });
  QObject::connect(&shell, &desktop_shell_t::reopen_asked, &shell,
                   [this](bool unread) { reopen(unread); });
  QObject::connect(&shell, &desktop_shell_t::chat_asked, &shell, [this](const QString& address) {
    window_controller_t* window = windows_->window_for(address.toStdString());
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

bool window_host_t::all_closed() { return windows_->all_closed(); }

void window_host_t::furnish(window_controller_t& window) {
  app::i_ui_texts_t& shown = link_.texts(link_.settings);
  // Read when asked: the frontend's actions come after the first window.
  window.set_relay_source(link_.relay_source());
  const client_config_t& config = *configs_.back();
  auto switches = [&config] {
    toolbar_switches_t s;
    s.connect = config.allows(client_feature_t::outgoing_connections);
    s.address_book = config.allows(client_feature_t::address_book);
    s.recording = config.allows(client_feature_t::session_recording);
    s.account = config.allows(client_feature_t::user_account);
    s.settings = config.allows(client_feature_t::change_settings);
    s.incoming = config.allows(client_feature_t::incoming_connections);
    return s;
  };
  session_menus_t menus = menu().toolbar_menus();
  // The tray's application items behind the hamburger's, by their keys.
  auto app_item = [this](const char* key) {
    return [this, key] {
      if (!link_.shell) return;
      link_.shell->reload_app_menu();
      for (QAction* action : link_.shell->app_menu().actions()) {
        if (action->objectName() == QLatin1String(key)) action->trigger();
      }
    };
  };
  auto* hamburger =
      new hamburger_menu_t(shown,
                           [&config] {
                             hamburger_switches_t s;
                             s.change_settings = config.allows(client_feature_t::change_settings);
                             s.incoming = config.allows(client_feature_t::incoming_connections);
                             s.connect = config.allows(client_feature_t::outgoing_connections);
                             s.address_book = config.allows(client_feature_t::address_book);
                             s.playback = config.allows(client_feature_t::session_playback);
                             return s;
                           },
                           {{"openAboutWindow:", app_item("tq.menu.about")},
                            {"openHelpPage:", [this] { settings_opener_.open_help_page(); }},
                            {"preferences:", app_item("tq.menu.settings_mac")},
                            {"showAddressbook:", app_item("tq.menu.address_book")},
                            {"showRecordingsFolderContents:", app_item("tq.menu.session_player")},
                            {"quitApp:", app_item("tq.menu.osx_quit")}});
  menus.hamburger = hamburger;
  auto* toolbar = new session_toolbar_t(shown, toolbar_numbers_, switches, menus);
  // The toolbar keeps its menu.
  hamburger->setParent(toolbar, hamburger->windowFlags());
  window.set_session_toolbar(toolbar, switches);
  auto* bar = new QMenuBar;
  menu().populate(*bar);
  window.set_menu_bar(bar);
  window.set_content_handler([this, &window] {
    if (windows_ && windows_->active() == &window) follow_window(window);
  });
  window.set_full_screen_handler([this](bool full) { menu().display().full_screen_changed(full); });
  window.set_channels_handler([this, &window] {
    if (windows_ && windows_->active() == &window)
      menu().show_monitor_buttons(window.menu_channels());
  });
  // The file manager reads and writes the frontend's own list settings,
  // and its focused panel steers the File and Go menus.
  window.set_file_manager_settings([this] { return link_.settings; });
  window.set_file_actions_handler([this, &window] {
    if (!windows_ || windows_->active() != &window) return;
    menu().set_available_file_actions(window.file_actions());
    menu().set_available_file_navigations(window.file_navigations());
  });
  window.set_permission_handler([this, &window] {
    if (windows_ && windows_->active() == &window) menu().permission_changed();
  });
  // While the pointer is over a remote screen the shortcuts may go to the
  // peer (as the keyboard settings say), and come back when it leaves.
  window.set_hover_handler([this](bool over) {
    if (over) {
      menu().disable_key_equivalents(false);
    } else {
      menu().enable_key_equivalents(false);
    }
  });
  const auto new_tab = [this] {
    logger_.info("A new window is asked for");
    windows_->open_new_window();
  };
  const auto address_book = [this] { open_address_book(); };
  window.set_window_actions(
      {new_tab, [this] { settings_opener_.ask_for_account(); }, address_book});
  connection_panel_t::hooks_t hooks;
  hooks.new_tab = new_tab;
  hooks.address_book = address_book;
  hooks.connect = [this](const QString& address, int session_type) {
    logger_.info("The connection panel connects (type %d)", session_type);
    if (link_.actions.connect)
      link_.actions.connect(address.toStdString(), static_cast<std::uint32_t>(session_type));
  };
  hooks.file_manager_allowed = [this] {
    return setting_on(link_.settings, "tq.features.file_manager");
  };
  hooks.login_forced = [this] {
    return link_.settings != nullptr &&
           app::account_login_forced(account_source_.load(), link_.settings);
  };
  hooks.open_account = [this] { settings_opener_.ask_for_account(); };
  hooks.report_usage = [this](const char* event) { link_.report_usage(event); };
  // The relay button opens the window's relay popover at the panel's button.
  auto panel_ref = std::make_shared<QPointer<connection_panel_t>>();
  hooks.relay_status = [&window, panel_ref] {
    connection_panel_t* shown_panel = panel_ref->data();
    window.toggle_relay_popover(shown_panel ? shown_panel->button("onlineStateId") : nullptr);
  };
  auto* panel =
      new connection_panel_t(shown, config, toolbar_numbers_, std::move(hooks), &suggestions_);
  *panel_ref = panel;
  // The menu button opens the menu of the session toolbar's.
  if (session_toolbar_t* bar = window.session_toolbar()) {
    if (QToolButton* menu_button = bar->button("HamburgerButton"))
      panel->set_menu(menu_button->menu());
  }
  add_tiles(*panel, window);
  if (panel->own_desk() != nullptr && own_desk_host() != nullptr)
    panel->set_own_desk_view(own_desks_->make_panel(config));
  window.set_idle_page(panel, &panel->toolbar());
}

void window_host_t::add_tiles(connection_panel_t& panel, window_controller_t& window) {
  // Set once: a view already in the place keeps it.
  if (speed_dial_ == nullptr || panel.tiles() == nullptr || panel.tiles_view() != nullptr) return;
  tiles_view_t::hooks_t tile_hooks;
  tile_hooks.connect = [this](const QString& address, int session_type) {
    logger_.info("The connection panel connects (type %d)", session_type);
    if (link_.actions.connect)
      link_.actions.connect(address.toStdString(), static_cast<std::uint32_t>(session_type));
  };
  // In a new tab: a new window, active, takes the session.
  tile_hooks.connect_new_tab = [this](const QString& address, int session_type) {
    logger_.info("A tile connects in a new window (type %d)", session_type);
    windows_->open_new_window();
    if (link_.actions.connect)
      link_.actions.connect(address.toStdString(), static_cast<std::uint32_t>(session_type));
  };
  tile_hooks.copy_text = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
  // The selected tile's address stands in the panel's address field.
  tile_hooks.show_address =
      [field = QPointer<address_field_t>(panel.address_field())](const QString& address) {
        if (field) field->set_address(address);
      };
  tile_hooks.open_url = [this](const QUrl& url) { return link_.open_page(url); };
  tile_hooks.open_tunnels = [this, target = QPointer<window_controller_t>(&window)](
                                const address_data_t& item) { open_tunnels(item, target); };
  tile_hooks.desktop_folder = [] {
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  };
  tile_hooks.open_install_view = [this] {
    if (link_.shell) link_.shell->open_install();
  };
  tile_hooks.report_usage = [this](const char* event) { link_.report_usage(event); };
  tile_hooks.install_service = [this] {
    logger_.info("The service tile installs the system-wide service");
    // pkexec waits for the administrator; the window stays responsive.
    std::thread([] { app::helper_tool_client_t().install_service(); }).detach();
  };
  add_tile_book_hooks(tile_hooks);
  panel.set_tiles_view(new tiles_view_t(link_.texts(link_.settings), link_.settings, *speed_dial_,
                                        std::move(tile_hooks)));
}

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

// The peer's rules by its client id: a tile's alias is nobody's word.
void window_host_t::open_tunnels(const address_data_t& item, QWidget* parent) {
  if (link_.settings == nullptr || item.client_id() == 0) return;
  auto* dialog = new tunnel_dialog_t(link_.texts(link_.settings), *link_.settings, parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->set_rules(
      app::tcp_tunnel_rules_t(*link_.settings, 0, item.client_id(), base::string_t()),
      app::tcp_tunnel_rules_t(*link_.settings, 1, item.client_id(), base::string_t()));
  dialog->set_script(app::load_startup_script(*link_.settings, item.client_id(), base::string_t()));
  dialog->open();
}

void window_host_t::use_frontend(app::frontend_t* frontend) {
  // The address book is registered with the frontend it was made with.
  if (frontend != link_.frontend) address_book_.reset();
  requests_.use(frontend);
  if (frontend != link_.frontend && own_desks_) own_desks_->close_alias_panel();
  link_.frontend = frontend;
  account_source_.store(frontend);
  support_queue_.use(frontend);
  if (frontend != nullptr) {
    // The windows showed before the account service was known: a login the
    // settings require is asked for now, on the main thread.
    QTimer::singleShot(0, qApp, [this] {
      if (link_.settings == nullptr ||
          !app::account_login_forced(account_source_.load(), link_.settings)) {
        return;
      }
      logger_.info("A login is required: the account sheet is asked for");
      settings_opener_.ask_for_account();
    });
  }
  // Views made with the model keep it; it only lets go of the frontend.
  if (speed_dial_ != nullptr) speed_dial_->detach();
  if (frontend != nullptr && speed_dial_ != nullptr) {
    speed_dial_->attach(frontend->local_roster(), frontend->discovery_hosts(),
                        &frontend->service_client());
  } else if (frontend != nullptr) {
    speed_dial_ =
        std::make_unique<speed_dial_model_t>(frontend->local_roster(), frontend->discovery_hosts(),
                                             &frontend->service_client(), link_.queue);
    // Windows made before the frontend get their tiles now.
    for (const auto& window : windows_->windows()) {
      // The panel has no meta-object of its own: findChildren cannot pick
      // it. Found first: adding the view deletes the hint among the children.
      std::vector<connection_panel_t*> panels;
      for (QWidget* child : window->findChildren<QWidget*>()) {
        if (auto* panel = dynamic_cast<connection_panel_t*>(child)) panels.push_back(panel);
      }
      for (connection_panel_t* panel : panels) add_tiles(*panel, *window);
    }
  }
  if (speed_dial_ != nullptr && frontend != nullptr) {
    speed_dial_->use_messages(&frontend->message_system());
    speed_dial_->follow_settings(frontend->provider());
    speed_dial_->use_usage_reporter(&frontend->usage_reporter());
    speed_dial_->use_install_facts([this] {
      install_facts_t facts;
      facts.shows_status_tile =
          config::read_bool_setting(link_.settings, "tq.ui.show_tile.korvane_status", false);
      facts.install_allowed =
          config::read_bool_setting(link_.settings, "tq.features.install", false);
      facts.installed_instance = runs_installed_copy();
      facts.global_service = link_.frontend != nullptr && link_.frontend->is_global_service();
      facts.service_refused = !install_service_tile_t::offered(link_.settings);
      return facts;
    });
  }
}

void window_host_t::reopen(bool unread) {
  window_controller_t* target = nullptr;
  for (const auto& window : windows_->windows()) {
    if (window->isVisible() && target == nullptr) target = window.get();
  }
  if (target == nullptr) {
    logger_.info("The tray opens a connection window");
    windows_->open_new_window();
    return;
  }
  if (unread) {
    window_controller_t* first = windows_->windows().front().get();
    QTimer::singleShot(chat_show_delay_ms, first, [first] { first->show_chat(); });
    return;
  }
  if (window_controller_t* active = windows_->active(); active != nullptr && active->isVisible())
    target = active;
  for (const auto& window : windows_->windows()) {
    if (window.get() != target && window->isVisible() && window->isMinimized())
      window->showNormal();
  }
  if (target->isMinimized()) target->showNormal();
  target->raise();
  target->activateWindow();
}

void window_host_t::activate_or_connect(const QString& address, int session_type) {
  if (!configs_.back()->allows(client_feature_t::outgoing_connections)) {
    logger_.info("Outgoing sessions are not allowed: none opens");
    return;
  }
  const std::string to = address.toStdString();
  const auto type = static_cast<std::uint32_t>(session_type);
  if (window_controller_t* shown = windows_->window_showing(to, type)) {
    logger_.info("The window showing that session comes forward (type %u)", type);
    if (shown->isMinimized()) shown->showNormal();
    shown->raise();
    shown->activateWindow();
    windows_->set_active(shown);
    return;
  }
  // The session in the active window stays: the new one gets a window of
  // its own when it opens (made then, as the desktop may still change the
  // active window meanwhile).
  const window_controller_t* active = windows_->active();
  own_window_for_.reset();
  if (active != nullptr && active->claimed()) own_window_for_ = {to, type};
  if (link_.actions.connect) link_.actions.connect(to, type);
}

std::unique_ptr<app::i_frontend_window_t> window_host_t::open_window(
    const app::outgoing_session_config_t& config) {
  std::unique_ptr<app::i_frontend_window_t> made;
  link_.queue.post_and_wait([&] { made = make_window(config); });
  return made;
}

void window_host_t::use_settings(config::config_provider_t* settings) {
  if (settings == nullptr) {
    // The frames as the windows are left, the last one's on top.
    for (const auto& window : windows_->windows()) window->save_frame(link_.settings);
    windows_->watch_version(nullptr);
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
  configs_.push_back(std::make_unique<client_config_t>(settings));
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
  if (windows_->windows().empty() && !link_.actions.support_queue_accept)
    windows_->choose_window(0, "");
  // After the shell: an announcement at once is shown as its notification.
  windows_->watch_version(
      std::make_unique<version_watch_t>(link_.queue, settings, base::program_version(), hooks));
}

void window_host_t::open_from_outside(const std::string& text) {
  if (link_.shell) link_.shell->open_from_outside(text);
}

std::unique_ptr<app::i_frontend_window_t> window_host_t::make_window(
    const app::outgoing_session_config_t& config) {
  if (link_.settings == nullptr) link_.settings = config.settings;
  panel_context_t context{&link_.queue, &main_loop_,     &link_.texts(config.settings),
                          &activity_,   config.settings, &requests_};
  // The session asked for beside a busy window gets its own.
  if (own_window_for_ && own_window_for_->first == config.typed_address.c_str() &&
      own_window_for_->second == config.feature_flags)
    windows_->open_new_window();
  own_window_for_.reset();
  window_controller_t* window =
      windows_->choose_window(config.panel_flags, config.typed_address.c_str());
  window->set_session_type(config.feature_flags);
  window->set_capture_settings({setting_on(config.settings, "tq.image.suppress_keys"),
                                setting_on(config.settings, "tq.image.enable_hostkey")});
  window->set_edge_scroll(setting_on(config.settings, "tq.image.edge_scroll"));
  std::optional<base::string_t> password;
  if (config.has_password) password = config.password;
  auto made = std::make_unique<frontend_window_t>(context, window, password);
  chats_.watch(made->chat(), config.typed_address.c_str());
  return made;
}

std::unique_ptr<app::i_window_host_t> make_window_host(
    std::unique_ptr<platform::i_sleep_inhibitor_t> inhibitor) {
  if (!display_answers()) return nullptr;
  return std::make_unique<window_host_t>(platform::main_queue(), std::move(inhibitor));
}

}  // namespace ui
