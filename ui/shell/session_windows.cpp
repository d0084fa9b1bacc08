#include "ui/shell/session_windows.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>
#include <thread>

#include "app/frontend/frontend.h"
#include "app/platform/helper_tool_client.h"
#include "config/store/derived_settings.h"
#include "netservices/tunnel/startup_script_settings.h"
#include "netservices/tunnel/tcp_tunnel_rules.h"
#include "ui/files/file_manager_window.h"
#include "ui/main/connection_panel.h"
#include "ui/session/features/tunnel_dialog.h"
#include "ui/session/windows/frontend_window.h"
#include "ui/shell/hamburger_menu.h"

namespace ui {

struct session_windows_t::private_t {
  explicit private_t(session_windows_t& owner)
      : grab([&owner] { owner.grab_keyboard(true); }, [&owner] { owner.grab_keyboard(false); }) {}

  keyboard_grab_t grab;
  toolbar_numbers_t toolbar_numbers;
  // The build's switches, the last once the settings are known (all off
  // before); every window keeps the one it was made with.
  std::vector<std::unique_ptr<client_config_t>> configs;
  // The tiles' peers of this frontend, made when it is known; it outlives
  // the windows, whose tiles and address fields read it.
  std::unique_ptr<speed_dial_model_t> speed_dial;
  // Asks the model once there is one: a window made before the frontend
  // keeps its address field's suggestions.
  class late_suggestions_t final : public i_address_suggestions_t {
   public:
    explicit late_suggestions_t(const std::unique_ptr<speed_dial_model_t>& model) : model_(model) {}
    QStringList matching(const QString& text) override {
      return model_ ? speed_dial_suggestions_t(*model_).matching(text) : QStringList();
    }

   private:
    const std::unique_ptr<speed_dial_model_t>& model_;
  };
  late_suggestions_t suggestions{speed_dial};
  // Made with the first window; it outlives the windows, whose toolbars
  // carry its menus.
  std::unique_ptr<frontend_menu_t> menu;
  std::unique_ptr<panel_controller_t> windows;
  // The address and kind of the session asked for beside a busy window.
  std::optional<std::pair<std::string, std::uint32_t>> own_window_for;
};

session_windows_t::session_windows_t(frontend_link_t& link, session_windows_env_t env)
    : link_(link), env_(std::move(env)), d_(std::make_unique<private_t>(*this)) {
  d_->configs.push_back(std::make_unique<client_config_t>(nullptr, std::string_view()));
  d_->windows = std::make_unique<panel_controller_t>([this] {
    auto window =
        std::make_unique<window_controller_t>(link_.queue, link_.texts(link_.settings), d_->grab);
    furnish(*window);
    window->restore_frame(link_.settings);
    return window;
  });
  d_->windows->set_activated_handler([this](window_controller_t* window) {
    if (window != nullptr) follow_window(*window);
  });
}

// The windows go before the menu their toolbars carry.
session_windows_t::~session_windows_t() {
  d_->windows.reset();
  d_->menu.reset();
}

panel_controller_t& session_windows_t::windows() { return *d_->windows; }
keyboard_grab_t& session_windows_t::grab() { return d_->grab; }
speed_dial_model_t* session_windows_t::speed_dial() { return d_->speed_dial.get(); }

void session_windows_t::use_settings(config::config_provider_t* settings) {
  d_->configs.push_back(std::make_unique<client_config_t>(settings));
}

frontend_menu_t& session_windows_t::menu() {
  if (d_->menu) return *d_->menu;
  frontend_menu_hooks_t hooks;
  hooks.switches = [this] {
    const client_config_t& config = *d_->configs.back();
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
         if (window_controller_t* window = d_->windows->active()) window->close();
       }},
      // Every tab is a window of its own here.
      {"addNewTab:", [this] { open_connection_window(false); }},
      {"addNewConnectionWindow:", [this] { open_connection_window(false); }},
      {"connectDesktop:", [this] { focus_address_field(); }},
      {"connectDesktopNewTab:", [this] { open_connection_window(true); }},
      {"toggleToolbar:",
       [this] {
         window_controller_t* window = d_->windows->active();
         if (window == nullptr || window->session_toolbar() == nullptr) return;
         session_toolbar_t* toolbar = window->session_toolbar();
         toolbar->setVisible(!toolbar->isVisible());
         logger_.info("The session toolbar is %s", toolbar->isVisible() ? "shown" : "hidden");
       }},
      {"openHelpPage:", [this] { env_.opener->open_help_page(); }},
      {"systemPermissionStatus:", [this] { env_.opener->open_system_permissions(); }},
  };
  // The file manager's commands go to the active window's focused panel.
  for (const char* name :
       {"fileManagerPerformContextMenu:", "fileManagerPerformView:", "fileManagerPerformTransfer:",
        "fileManagerPerformRename:", "fileManagerPerformNewFolder:", "fileManagerPerformDelete:",
        "getInfo:", "fileManagerPerformGoBack:", "fileManagerPerformGoUp:"}) {
    hooks.commands[QString::fromLatin1(name)] = [this, name] {
      window_controller_t* window = d_->windows->active();
      if (window == nullptr || window->file_manager() == nullptr) return;
      if (!window->file_manager()->perform_menu_command(QString::fromLatin1(name)))
        logger_.info("The file manager takes no %s now", name);
    };
  }
  hooks.toolbar_visible = [this] {
    window_controller_t* window = d_->windows->active();
    return window != nullptr && window->session_toolbar() != nullptr &&
           window->session_toolbar()->isVisible();
  };
  d_->menu = std::make_unique<frontend_menu_t>(link_.texts(link_.settings), std::move(hooks));
  d_->menu->enable_key_equivalents(true);
  return *d_->menu;
}

void session_windows_t::follow_window(window_controller_t& window) {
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

void session_windows_t::open_connection_window(bool focus) {
  logger_.info("A new window is asked for");
  window_controller_t* opened = d_->windows->open_new_window();
  if (focus && opened != nullptr) focus_address_field();
}

void session_windows_t::focus_address_field() {
  window_controller_t* window = d_->windows->active();
  // A window busy with a session keeps it: the address goes in a new one.
  if (window == nullptr || window->content() != content_mode_t::none) {
    window = d_->windows->open_new_window();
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

void session_windows_t::grab_keyboard(bool on) {
  // The remote machine gets the keys the menus would take.
  if (link_.shell) link_.shell->set_menu_shortcuts(!on);
  if (!on) {
    // The menu bar shares the tray menu's actions: keys no longer go to the
    // peer, so its shortcuts come back too, whatever the pointer did last.
    if (d_->menu) d_->menu->enable_key_equivalents(true);
    if (QWidget* holder = QWidget::keyboardGrabber()) holder->releaseKeyboard();
    return;
  }
  // The window that takes the keyboard is the active one.
  if (window_controller_t* window = d_->windows ? d_->windows->active() : nullptr) {
    window->grabKeyboard();
  }
}

void session_windows_t::furnish(window_controller_t& window) {
  app::i_ui_texts_t& shown = link_.texts(link_.settings);
  // Read when asked: the frontend's actions come after the first window.
  window.set_relay_source(link_.relay_source());
  const client_config_t& config = *d_->configs.back();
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
                            {"openHelpPage:", [this] { env_.opener->open_help_page(); }},
                            {"preferences:", app_item("tq.menu.settings_mac")},
                            {"showAddressbook:", app_item("tq.menu.address_book")},
                            {"showRecordingsFolderContents:", app_item("tq.menu.session_player")},
                            {"quitApp:", app_item("tq.menu.osx_quit")}});
  menus.hamburger = hamburger;
  auto* toolbar = new session_toolbar_t(shown, d_->toolbar_numbers, switches, menus);
  // The toolbar keeps its menu.
  hamburger->setParent(toolbar, hamburger->windowFlags());
  window.set_session_toolbar(toolbar, switches);
  auto* bar = new QMenuBar;
  menu().populate(*bar);
  window.set_menu_bar(bar);
  window.set_content_handler([this, &window] {
    if (d_->windows && d_->windows->active() == &window) follow_window(window);
  });
  window.set_full_screen_handler([this](bool full) { menu().display().full_screen_changed(full); });
  window.set_channels_handler([this, &window] {
    if (d_->windows && d_->windows->active() == &window)
      menu().show_monitor_buttons(window.menu_channels());
  });
  // The file manager reads and writes the frontend's own list settings,
  // and its focused panel steers the File and Go menus.
  window.set_file_manager_settings([this] { return link_.settings; });
  window.set_file_actions_handler([this, &window] {
    if (!d_->windows || d_->windows->active() != &window) return;
    menu().set_available_file_actions(window.file_actions());
    menu().set_available_file_navigations(window.file_navigations());
  });
  window.set_permission_handler([this, &window] {
    if (d_->windows && d_->windows->active() == &window) menu().permission_changed();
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
    d_->windows->open_new_window();
  };
  const auto address_book = [this] { env_.open_address_book(); };
  window.set_window_actions({new_tab, [this] { env_.opener->ask_for_account(); }, address_book});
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
           app::account_login_forced(link_.account_source.load(), link_.settings);
  };
  hooks.open_account = [this] { env_.opener->ask_for_account(); };
  hooks.report_usage = [this](const char* event) { link_.report_usage(event); };
  // The relay button opens the window's relay popover at the panel's button.
  auto panel_ref = std::make_shared<QPointer<connection_panel_t>>();
  hooks.relay_status = [&window, panel_ref] {
    connection_panel_t* shown_panel = panel_ref->data();
    window.toggle_relay_popover(shown_panel ? shown_panel->button("onlineStateId") : nullptr);
  };
  auto* panel = new connection_panel_t(shown, config, d_->toolbar_numbers, std::move(hooks),
                                       &d_->suggestions);
  *panel_ref = panel;
  // The menu button opens the menu of the session toolbar's.
  if (session_toolbar_t* bar = window.session_toolbar()) {
    if (QToolButton* menu_button = bar->button("HamburgerButton"))
      panel->set_menu(menu_button->menu());
  }
  add_tiles(*panel, window);
  if (own_desk_host_t* desks = panel->own_desk() != nullptr ? env_.own_desks() : nullptr)
    panel->set_own_desk_view(desks->make_panel(config));
  window.set_idle_page(panel, &panel->toolbar());
}

void session_windows_t::add_tiles(connection_panel_t& panel, window_controller_t& window) {
  // Set once: a view already in the place keeps it.
  if (d_->speed_dial == nullptr || panel.tiles() == nullptr || panel.tiles_view() != nullptr)
    return;
  tiles_view_t::hooks_t tile_hooks;
  tile_hooks.connect = [this](const QString& address, int session_type) {
    logger_.info("The connection panel connects (type %d)", session_type);
    if (link_.actions.connect)
      link_.actions.connect(address.toStdString(), static_cast<std::uint32_t>(session_type));
  };
  // In a new tab: a new window, active, takes the session.
  tile_hooks.connect_new_tab = [this](const QString& address, int session_type) {
    logger_.info("A tile connects in a new window (type %d)", session_type);
    d_->windows->open_new_window();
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
  panel.set_tiles_view(new tiles_view_t(link_.texts(link_.settings), link_.settings,
                                        *d_->speed_dial, std::move(tile_hooks)));
}

// The peer's rules by its client id: a tile's alias is nobody's word.
void session_windows_t::open_tunnels(const address_data_t& item, QWidget* parent) {
  if (link_.settings == nullptr || item.client_id() == 0) return;
  auto* dialog = new tunnel_dialog_t(link_.texts(link_.settings), *link_.settings, parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->set_rules(
      app::tcp_tunnel_rules_t(*link_.settings, 0, item.client_id(), base::string_t()),
      app::tcp_tunnel_rules_t(*link_.settings, 1, item.client_id(), base::string_t()));
  dialog->set_script(app::load_startup_script(*link_.settings, item.client_id(), base::string_t()));
  dialog->open();
}

void session_windows_t::reopen(bool unread) {
  window_controller_t* target = nullptr;
  for (const auto& window : d_->windows->windows()) {
    if (window->isVisible() && target == nullptr) target = window.get();
  }
  if (target == nullptr) {
    logger_.info("The tray opens a connection window");
    d_->windows->open_new_window();
    return;
  }
  if (unread) {
    window_controller_t* first = d_->windows->windows().front().get();
    QTimer::singleShot(chat_show_delay_ms, first, [first] { first->show_chat(); });
    return;
  }
  if (window_controller_t* active = d_->windows->active(); active != nullptr && active->isVisible())
    target = active;
  for (const auto& window : d_->windows->windows()) {
    if (window.get() != target && window->isVisible() && window->isMinimized())
      window->showNormal();
  }
  if (target->isMinimized()) target->showNormal();
  target->raise();
  target->activateWindow();
}

void session_windows_t::activate_or_connect(const QString& address, int session_type) {
  if (!d_->configs.back()->allows(client_feature_t::outgoing_connections)) {
    logger_.info("Outgoing sessions are not allowed: none opens");
    return;
  }
  const std::string to = address.toStdString();
  const auto type = static_cast<std::uint32_t>(session_type);
  if (window_controller_t* shown = d_->windows->window_showing(to, type)) {
    logger_.info("The window showing that session comes forward (type %u)", type);
    if (shown->isMinimized()) shown->showNormal();
    shown->raise();
    shown->activateWindow();
    d_->windows->set_active(shown);
    return;
  }
  // The session in the active window stays: the new one gets a window of
  // its own when it opens (made then, as the desktop may still change the
  // active window meanwhile).
  const window_controller_t* active = d_->windows->active();
  d_->own_window_for.reset();
  if (active != nullptr && active->claimed()) d_->own_window_for = {to, type};
  if (link_.actions.connect) link_.actions.connect(to, type);
}

std::unique_ptr<app::i_frontend_window_t> session_windows_t::make_window(
    const app::outgoing_session_config_t& config) {
  if (link_.settings == nullptr) link_.settings = config.settings;
  panel_context_t context{&link_.queue,  env_.loop,       &link_.texts(config.settings),
                          env_.activity, config.settings, env_.requests};
  // The session asked for beside a busy window gets its own.
  if (d_->own_window_for && d_->own_window_for->first == config.typed_address.c_str() &&
      d_->own_window_for->second == config.feature_flags)
    d_->windows->open_new_window();
  d_->own_window_for.reset();
  window_controller_t* window =
      d_->windows->choose_window(config.panel_flags, config.typed_address.c_str());
  window->set_session_type(config.feature_flags);
  window->set_capture_settings({setting_on(config.settings, "tq.image.suppress_keys"),
                                setting_on(config.settings, "tq.image.enable_hostkey")});
  window->set_edge_scroll(setting_on(config.settings, "tq.image.edge_scroll"));
  std::optional<base::string_t> password;
  if (config.has_password) password = config.password;
  auto made = std::make_unique<frontend_window_t>(context, window, password);
  env_.chats->watch(made->chat(), config.typed_address.c_str());
  return made;
}

void session_windows_t::use_frontend(app::frontend_t* frontend) {
  // Views made with the model keep it; it only lets go of the frontend.
  if (d_->speed_dial != nullptr) d_->speed_dial->detach();
  if (frontend != nullptr && d_->speed_dial != nullptr) {
    d_->speed_dial->attach(frontend->local_roster(), frontend->discovery_hosts(),
                           &frontend->service_client());
  } else if (frontend != nullptr) {
    d_->speed_dial =
        std::make_unique<speed_dial_model_t>(frontend->local_roster(), frontend->discovery_hosts(),
                                             &frontend->service_client(), link_.queue);
    // Windows made before the frontend get their tiles now.
    for (const auto& window : d_->windows->windows()) {
      // The panel has no meta-object of its own: findChildren cannot pick
      // it. Found first: adding the view deletes the hint among the children.
      std::vector<connection_panel_t*> panels;
      for (QWidget* child : window->findChildren<QWidget*>()) {
        if (auto* panel = dynamic_cast<connection_panel_t*>(child)) panels.push_back(panel);
      }
      for (connection_panel_t* panel : panels) add_tiles(*panel, *window);
    }
  }
  if (d_->speed_dial != nullptr && frontend != nullptr) {
    d_->speed_dial->use_messages(&frontend->message_system());
    d_->speed_dial->follow_settings(frontend->provider());
    d_->speed_dial->use_usage_reporter(&frontend->usage_reporter());
    d_->speed_dial->use_install_facts([this] {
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

}  // namespace ui
