#pragma once
// The tray icon in place of the dock: the program's icon with a dot while a
// chat is unread and the connected users' pictures laid over it, its menu
// (a new connection window, the application menu, then the connected
// users by name), and the
// tray messages of the notifications. Main thread only.

#include <QImage>
#include <QMenu>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <vector>

#include "config/i18n/translation_source.h"
#include "ui/shell/tray/notifications.h"
#include "ui/widgets/tray_picture.h"

namespace ui {

class tray_t : public i_notification_presenter_t {
 public:
  explicit tray_t(app::i_ui_texts_t& texts, QImage icon);
  ~tray_t() override;

  std::function<void()> new_connection_window;
  std::function<void()> message_clicked;
  // The icon itself was clicked (as the dock icon is).
  std::function<void()> clicked;

  // A submenu shown after the new-connection item (the application menu);
  // not owned, null for none.
  void set_app_menu(QMenu* menu);
  void set_badge(bool unread);
  void set_connected_users(std::vector<connected_user_t> users);
  bool badge() const { return badge_; }
  const QImage& shown_icon() const { return shown_; }
  QMenu& menu() { return menu_; }
  QSystemTrayIcon& icon() { return *tray_; }

  void show(const QString& title, const QString& body) override;
  void hide_message() override;

 private:
  void refresh();

  app::i_ui_texts_t& texts_;
  QImage icon_;
  QImage shown_;
  bool badge_ = false;
  QMenu* app_menu_ = nullptr;
  std::vector<connected_user_t> users_;
  QMenu menu_;
  std::unique_ptr<QSystemTrayIcon> tray_;
};

}  // namespace ui
