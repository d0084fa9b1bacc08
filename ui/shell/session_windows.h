#pragma once
// The session windows of this frontend: the controller that makes and
// picks them, each new window's toolbars, menu bar and connection panel
// with its tiles, the menu bar that follows the active window, the
// keyboard grab, and the requests that bring a window forward or open a
// new one. Main thread.

#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "base/logging/logger.h"
#include "session/outgoing/frontend/window_side.h"
#include "ui/main/tiles/speed_dial_model.h"
#include "ui/main/tiles/tiles_view.h"
#include "ui/session/panel/session_activity.h"
#include "ui/session/panel/session_requests.h"
#include "ui/session/windows/keyboard_capture.h"
#include "ui/session/windows/panel_controller.h"
#include "ui/shell/chat_notices.h"
#include "ui/shell/frontend_link.h"
#include "ui/shell/frontend_menu.h"
#include "ui/shell/own_desk_host.h"
#include "ui/shell/settings_opener.h"

class QWidget;

namespace ui {

class connection_panel_t;

// What the windows take from their host besides the link; all outlive them.
struct session_windows_env_t {
  app::main_queue_loop_t* loop = nullptr;
  session_activity_t* activity = nullptr;
  i_session_requests_t* requests = nullptr;
  settings_opener_t* opener = nullptr;
  chat_notices_t* chats = nullptr;
  std::function<void()> open_address_book;
  // The own-desk panels' host; null before the settings are known.
  std::function<own_desk_host_t*()> own_desks;
};

class session_windows_t {
 public:
  session_windows_t(frontend_link_t& link, session_windows_env_t env);
  ~session_windows_t();
  session_windows_t(const session_windows_t&) = delete;
  session_windows_t& operator=(const session_windows_t&) = delete;

  panel_controller_t& windows();
  keyboard_grab_t& grab();
  // The menu bar every window shows and the toolbars' menus.
  frontend_menu_t& menu();
  // The tiles' peers; null before the frontend is known.
  speed_dial_model_t* speed_dial();
  // Windows made from now on take the build's switches of `settings`.
  void use_settings(config::config_provider_t* settings);
  // The tiles follow the frontend; windows made before it get theirs now.
  void use_frontend(app::frontend_t* frontend);

  // The window of a session the frontend starts.
  std::unique_ptr<app::i_frontend_window_t> make_window(
      const app::outgoing_session_config_t& config);
  // A session the user asked for from a link, a file or the tray: the
  // window already showing a session of that kind to that address comes
  // forward; otherwise the session starts, in a new window when the active
  // one shows a session.
  void activate_or_connect(const QString& address, int session_type);
  // The tray icon's click: a connection window when none shows; with an
  // unread chat the first window's chat; else the windows come forward,
  // the active one on top.
  void reopen(bool unread);

 private:
  // The keyboard grab of every session window: the active one holds it.
  void grab_keyboard(bool on);
  // A new window's toolbars and its connection panel.
  void furnish(window_controller_t& window);
  // The menu bar's item set and session for what the active window shows.
  void follow_window(window_controller_t& window);
  // A window with the connection panel; `focus` gives its address field
  // the keyboard.
  void open_connection_window(bool focus);
  // The active window's address field, or a new window's when the active
  // one shows a session.
  void focus_address_field();
  // The tunnel dialog of a tile's peer, without a session.
  void open_tunnels(const address_data_t& item, QWidget* parent);
  // The tiles view in `panel`'s tiles place, once there is a model.
  void add_tiles(connection_panel_t& panel, window_controller_t& window);
  // The tiles' chat-history, address-book and usage-notice hooks.
  void add_tile_book_hooks(tiles_view_t::hooks_t& hooks);

  struct private_t;
  base::logger_t logger_{"windows"};
  frontend_link_t& link_;
  session_windows_env_t env_;
  std::unique_ptr<private_t> d_;
};

}  // namespace ui
