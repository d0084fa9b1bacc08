#pragma once
// The backend's menu bar, on the accept window (Linux has no global menu
// bar): the application menu, the session actions (chat, accept files,
// switch sides, accept, dismiss, disconnect), the permission profiles and
// the single permissions, then Window and Help. It keeps no session state: the accept window
// hands it the profiles and the permission boxes and the connection's
// state, and every choice goes back through the delegate. No item has a
// key equivalent. While one of the three session menus has a highlighted
// item, injected presses of the remote peer are dropped.

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "config/i18n/translation_source.h"

namespace ui {

class i_backend_menu_delegate_t {
 public:
  virtual ~i_backend_menu_delegate_t() = default;
  // The clicked item: its identifier (object name) is the profile's name,
  // its data the index.
  virtual void profile_selected(QAction* item) = 0;
  // Its data is the check box's permission tag.
  virtual void permission_selected(QAction* item) = 0;
  virtual void open_chat_selected() = 0;
  virtual void accept_files_selected() = 0;
  virtual void switch_sides_selected() = 0;
  virtual void accept_session_selected() = 0;
  virtual void decline_session_selected() = 0;
  virtual void disconnect_selected() = 0;
};

class backend_menu_t {
 public:
  // As the superuser the bar stays empty.
  backend_menu_t(app::i_ui_texts_t& texts, bool superuser);
  ~backend_menu_t();
  backend_menu_t(const backend_menu_t&) = delete;
  backend_menu_t& operator=(const backend_menu_t&) = delete;

  // Owned by whoever shows it (the accept window's layout takes it).
  QMenuBar* bar() const { return bar_.data(); }
  void set_delegate(i_backend_menu_delegate_t* delegate) { delegate_ = delegate; }
  // Asked as a menu opens, when set: the window's current boxes and profiles.
  std::function<void(backend_menu_t& menu)> before_open;
  // The Window menu's minimize and the Help menu's page.
  std::function<void()> minimize;
  std::function<void()> help_page;

  void update_permissions(std::vector<QCheckBox*> boxes);
  void update_profiles(QStringList profiles, QStringList localized, QString selected);
  void file_transfer_enabled(bool enabled) { accept_files_enabled_ = enabled; }
  void switch_sides_enabled(bool enabled) { switch_sides_enabled_ = enabled; }
  void connecting_state();
  void connected_state();

  // Main thread: an item of the actions, profiles or permissions menu is
  // highlighted.
  bool is_forbidden_item_highlighted() const;
  // Any thread: the same as last seen on the main thread.
  bool item_highlighted() const { return highlighted_.load(); }

  QMenu* app_menu() const { return app_; }
  QMenu* actions_menu() const { return actions_; }
  QMenu* profiles_menu() const { return profiles_menu_; }
  QMenu* permissions_menu() const { return permissions_menu_; }
  QMenu* window_menu() const { return window_menu_; }
  QMenu* help_menu() const { return help_menu_; }
  bool accept_hidden() const { return accept_hidden_; }
  bool disconnect_hidden() const { return disconnect_hidden_; }

 private:
  void fill_actions();
  void fill_profiles();
  void fill_permissions();
  // Items go after the closed menu's triggered item ran.
  void clear_later(QMenu* menu);
  void watch(QMenu* menu);
  void note_highlight();

  app::i_ui_texts_t& texts_;
  QPointer<QMenuBar> bar_;
  QMenu* app_ = nullptr;
  QMenu* actions_ = nullptr;
  QMenu* profiles_menu_ = nullptr;
  QMenu* permissions_menu_ = nullptr;
  QMenu* window_menu_ = nullptr;
  QMenu* help_menu_ = nullptr;
  i_backend_menu_delegate_t* delegate_ = nullptr;
  std::vector<QPointer<QCheckBox>> boxes_;
  QStringList profiles_;
  QStringList localized_;
  QString selected_;
  bool accept_hidden_ = false;
  bool decline_hidden_ = false;
  bool disconnect_hidden_ = true;
  bool accept_files_enabled_ = false;
  bool switch_sides_enabled_ = false;
  std::atomic<bool> highlighted_{false};
};

}  // namespace ui
