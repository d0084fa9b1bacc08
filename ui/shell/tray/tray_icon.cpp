/*
 * Keeps one system tray icon and its menu in step with the badge, the connected users and the
 * application submenu. Each setter stores its value and calls refresh(), which composes the
 * picture and builds the menu again from empty. Clicks reach the owner through callbacks that are
 * tested when the click comes, so they may be set after construction or left empty.
 */
#include "ui/shell/tray/tray_icon.h"

#include "ui/widgets/ui_text.h"

namespace ui {

tray_t::tray_t(app::i_ui_texts_t& texts, QImage icon)
    : texts_(texts), icon_(std::move(icon)), tray_(std::make_unique<QSystemTrayIcon>()) {
  tray_->setContextMenu(&menu_);
  QObject::connect(tray_.get(), &QSystemTrayIcon::messageClicked, &menu_, [this] {
    if (message_clicked) message_clicked();
  });
  QObject::connect(tray_.get(), &QSystemTrayIcon::activated, &menu_,
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     if (reason == QSystemTrayIcon::Trigger && clicked) clicked();
                   });
  refresh();
  tray_->show();
}

tray_t::~tray_t() { tray_->hide(); }

void tray_t::set_app_menu(QMenu* menu) {
  app_menu_ = menu;
  refresh();
}

void tray_t::set_badge(bool unread) {
  badge_ = unread;
  refresh();
}

void tray_t::set_connected_users(std::vector<connected_user_t> users) {
  users_ = std::move(users);
  refresh();
}

void tray_t::refresh() {
  shown_ = compose_tray_icon(icon_, badge_, users_);
  tray_->setIcon(QIcon(QPixmap::fromImage(shown_)));
  // Deletes the actions this menu owns, so no QAction pointer taken from it may be kept across a
  // refresh. The application menu's entry belongs to that menu, so it survives and is added again.
  menu_.clear();
  QAction* window = menu_.addAction(ui_text(texts_, "tq.ctrl.new_window"));
  window->setObjectName(QStringLiteral("tq.ctrl.new_window"));
  QObject::connect(window, &QAction::triggered, &menu_, [this] {
    if (new_connection_window) new_connection_window();
  });
  if (app_menu_ != nullptr) menu_.addMenu(app_menu_);
  if (users_.empty()) return;
  menu_.addSection(QStringLiteral("Connected users"));
  for (const connected_user_t& user : users_) {
    QAction* entry = menu_.addAction(user.name);
    entry->setEnabled(false);  // a name only, no action
  }
}

void tray_t::show(const QString& title, const QString& body) {
  tray_->showMessage(title, body, QIcon(QPixmap::fromImage(shown_)));
}

void tray_t::hide_message() {
  // Qt has no call to take a message back; an empty one replaces it.
  tray_->showMessage(QString(), QString(), QSystemTrayIcon::NoIcon, 1);
}

}  // namespace ui
