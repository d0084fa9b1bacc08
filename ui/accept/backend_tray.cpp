/*
 * Rebuilds the tray icon's picture, visibility and menu from the accept window's connections on
 * each refresh. The window lists connections as they were added, so the order in which sessions
 * started is kept in running_ from one refresh to the next. The constructor refreshes once; after
 * that the owner has to call refresh when the window's connections change.
 */
#include "ui/accept/backend_tray.h"

#include <algorithm>
#include <string>

#include "base/logging/logger.h"

namespace ui {

namespace {

// Compares addresses only, so a key whose acceptor is already gone may be passed; the answer is
// then null.
const remote_connection_t* find_connection(const accept_window_t& window,
                                           const app::session_acceptor_t* key) {
  for (const auto& connection : window.connections())
    if (&connection->acceptor() == key) return connection.get();
  return nullptr;
}

}  // namespace

backend_tray_t::backend_tray_t(accept_window_t& window, QImage icon)
    : window_(window), icon_(std::move(icon)), tray_(std::make_unique<QSystemTrayIcon>()) {
  tray_->setContextMenu(&menu_);
  QObject::connect(tray_.get(), &QSystemTrayIcon::activated, &menu_,
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     if (reason == QSystemTrayIcon::Trigger) activate();
                   });
  refresh();
}

backend_tray_t::~backend_tray_t() { tray_->hide(); }

void backend_tray_t::activate() {
  window_.bring_to_front();
  if (badge_) window_.show_first_unread();
  // Showing the chat can clear its unread mark, so the badge is worked out again.
  refresh();
}

void backend_tray_t::refresh() {
  // A session that ended or went away leaves; one that runs now joins at
  // the end.
  std::erase_if(running_, [this](const app::session_acceptor_t* key) {
    const remote_connection_t* connection = find_connection(window_, key);
    return connection == nullptr || connection->state != connection_connected;
  });
  badge_ = false;
  for (const auto& connection : window_.connections()) {
    badge_ = badge_ || connection->has_message;
    const app::session_acceptor_t* key = &connection->acceptor();
    if (connection->state == connection_connected &&
        std::find(running_.begin(), running_.end(), key) == running_.end())
      running_.push_back(key);
  }
  std::vector<connected_user_t> users;
  for (const app::session_acceptor_t* key : running_) {
    // Not null here: the keys without a connection were just erased, and the added ones come from
    // the window's list.
    const remote_connection_t* connection = find_connection(window_, key);
    users.push_back({connection->user_name, connection->user_image});
  }
  // Decides only whether to log. Names are compared and pictures are not, so a new picture is
  // shown below without a log line.
  const bool same_users = users.size() == users_.size() &&
                          std::equal(users.begin(), users.end(), users_.begin(),
                                     [](const connected_user_t& a, const connected_user_t& b) {
                                       return a.name == b.name;
                                     });
  users_ = std::move(users);
  if (!same_users) {
    QStringList names;
    for (const connected_user_t& user : users_) names << user.name;
    base::logger_t("accept").info("The tray shows the connected users (%zu): %s", users_.size(),
                                  names.join(QStringLiteral(", ")).toStdString().c_str());
  }
  shown_ = compose_tray_icon(icon_, badge_, users_);
  tray_->setIcon(QIcon(QPixmap::fromImage(shown_)));
  // The frontend's icon stands for the program; this one only while
  // someone connects or is connected, so an idle machine shows one icon.
  tray_->setVisible(!window_.connections().empty());
  // Also deletes the old entries, which the menu owns. With no users it stays empty, without the
  // section title.
  menu_.clear();
  if (users_.empty()) return;
  menu_.addSection(QStringLiteral("Connected users"));
  for (const connected_user_t& user : users_) {
    QAction* entry = menu_.addAction(user.name);
    entry->setEnabled(false);  // a name only, no action
  }
}

}  // namespace ui
