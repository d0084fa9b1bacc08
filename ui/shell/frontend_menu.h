#pragma once
// The frontend's menu bar: the application menu, File, Edit, the five
// session menus (Display, Actions, Go, Keyboard, Permissions), Window and
// Help. One object per application: every window's menu bar and the
// session toolbars' buttons carry the same menus, so hiding one hides it
// everywhere. The session view switches it between the item sets of the
// connection screen, a remote desk, the file manager, a dialog and a
// playback, and hands it the active session. Main thread.

#include <QMenu>
#include <QMenuBar>
#include <functional>
#include <memory>

#include "config/i18n/translation_source.h"
#include "ui/files/panel_controls.h"
#include "ui/session/menus/file_menu.h"
#include "ui/session/menus/session_menus.h"
#include "ui/session/toolbar/session_toolbar.h"

namespace ui {

struct frontend_menu_hooks_t {
  menu_switches_source_t switches;
  // A bool setting as the user's settings have it ("tq.image.suppress_keys",
  // "tq.image.enable_hostkey").
  std::function<bool(const char* key)> setting;
  // The application menu's items anew (called as it opens); none leaves
  // it out.
  std::function<void(QMenu&)> fill_app_menu;
  // Commands by action name: the File menu's head and file-manager
  // commands, "openHelpPage:", "systemPermissionStatus:", "toggleToolbar:",
  // "miniaturizeAll:".
  named_actions_t commands;
  // The active window's toolbar shows.
  std::function<bool()> toolbar_visible;
};

class frontend_menu_t {
 public:
  frontend_menu_t(app::i_ui_texts_t& texts, frontend_menu_hooks_t hooks);
  ~frontend_menu_t();
  frontend_menu_t(const frontend_menu_t&) = delete;
  frontend_menu_t& operator=(const frontend_menu_t&) = delete;

  // Puts every menu in `bar`, in order.
  void populate(QMenuBar& bar);
  // What a session toolbar's buttons open.
  session_menus_t toolbar_menus();

  void show_new_connection_items();
  void show_desk_session_items();
  void show_filemanager_items();
  void show_dialog_items();
  void show_playback_items();

  void permission_changed();
  void show_monitor_buttons(std::vector<file_menu_channel_t> channels);
  void set_available_file_actions(std::uint32_t bits);
  // The focused file-manager panel's navigation bits (back, enclosing
  // folder) for the Go menu, whose items run "fileManagerPerformGoBack:"
  // and "fileManagerPerformGoUp:" of the commands.
  void set_available_file_navigations(std::uint32_t bits);
  // The session every session menu asks (held weakly).
  void set_delegate(const std::shared_ptr<i_menu_delegate_t>& delegate);
  std::shared_ptr<i_menu_delegate_t> delegate() const { return display_->delegate(); }

  // While shortcuts go to the remote side without a host key, the first
  // unforced disable clears every shortcut and an unforced enable brings
  // nothing back; a forced one always acts.
  void disable_key_equivalents(bool force);
  void enable_key_equivalents(bool force);
  bool key_equivalents_on() const { return keys_on_; }

  QMenu& app_menu() { return *app_; }
  file_menu_t& file() { return *file_; }
  QMenu& edit() { return *edit_; }
  display_menu_t& display() { return *display_; }
  actions_menu_t& actions() { return *actions_; }
  session_go_menu_t& go() { return *go_; }
  keyboard_menu_t& keyboard() { return *keyboard_; }
  permissions_menu_t& permissions() { return *permissions_; }
  QMenu& window_menu() { return *window_; }
  QMenu& help() { return *help_; }
  // Every menu in menu-bar order.
  std::vector<QMenu*> menus();

 private:
  void set_session_items(bool display, bool actions, bool keyboard, bool permissions);
  void set_keys(bool on);
  void fill_window_menu();
  void fill_help_menu();

  app::i_ui_texts_t& texts_;
  frontend_menu_hooks_t hooks_;
  std::unique_ptr<QMenu> app_;
  std::unique_ptr<file_menu_t> file_;
  std::unique_ptr<QMenu> edit_;
  std::unique_ptr<display_menu_t> display_;
  std::unique_ptr<actions_menu_t> actions_;
  std::unique_ptr<session_go_menu_t> go_;
  std::unique_ptr<keyboard_menu_t> keyboard_;
  std::unique_ptr<permissions_menu_t> permissions_;
  std::unique_ptr<QMenu> window_;
  std::unique_ptr<QMenu> help_;
  bool keys_on_ = true;
  // Set while show_filemanager_items picks the item set.
  bool file_manager_items_ = false;
};

}  // namespace ui
