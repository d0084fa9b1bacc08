#pragma once
// The backend's tray icon: the program's icon with the pictures of the
// peers whose incoming sessions run, in the order they came in, a dot
// while a chat is unread, and a menu naming those peers. It follows the
// accept window's connections and shows only while it has any. Main
// thread only.

#include <QImage>
#include <QMenu>
#include <QSystemTrayIcon>
#include <memory>
#include <vector>

#include "ui/accept/accept_window.h"
#include "ui/widgets/tray_picture.h"

namespace ui {

class backend_tray_t {
 public:
  explicit backend_tray_t(accept_window_t& window, QImage icon = QImage());
  ~backend_tray_t();
  backend_tray_t(const backend_tray_t&) = delete;
  backend_tray_t& operator=(const backend_tray_t&) = delete;

  // Reads the window's connections again.
  void refresh();
  // As a click on the icon: the window to the front, an unread chat shown.
  void activate();

  const std::vector<connected_user_t>& users() const { return users_; }
  bool badge() const { return badge_; }
  const QImage& shown_icon() const { return shown_; }
  QMenu& menu() { return menu_; }
  bool shown() const { return tray_->isVisible(); }

 private:
  accept_window_t& window_;
  QImage icon_;
  QImage shown_;
  bool badge_ = false;
  // The running sessions' acceptors in the order they started; compared,
  // never dereferenced.
  std::vector<const app::session_acceptor_t*> running_;
  std::vector<connected_user_t> users_;
  QMenu menu_;
  std::unique_ptr<QSystemTrayIcon> tray_;
};

}  // namespace ui
