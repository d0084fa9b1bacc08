#include "ui/shell/tray/tray_icon.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/widgets/colours.h"
#include "ui/widgets/ui_text.h"

namespace ui {

std::vector<QRectF> user_picture_frames(double width, double height, int count) {
  std::vector<QRectF> frames;
  if (count <= 0) return frames;
  const double step = width / (2.0 * count);
  for (int i = 0; i < count; ++i)
    frames.emplace_back(width / 2 - (count - 1) * step + i * step, 0, width / 2, height / 2);
  return frames;
}

QImage compose_tray_icon(const QImage& icon, bool badge,
                         const std::vector<connected_user_t>& users) {
  QImage out = icon.isNull() ? QImage(64, 64, QImage::Format_ARGB32_Premultiplied)
                             : icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (icon.isNull()) out.fill(select_colour(18));
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing);
  const std::vector<QRectF> frames =
      user_picture_frames(out.width(), out.height(), static_cast<int>(users.size()));
  for (std::size_t i = 0; i < users.size(); ++i) {
    // Qt's y grows downwards: the bottom half, as the dock's lower half.
    QRectF frame = frames[i];
    frame.moveTop(out.height() - frame.height());
    QPainterPath round;
    round.addEllipse(frame);
    painter.save();
    painter.setClipPath(round);
    if (users[i].picture.isNull())
      painter.fillRect(frame, select_colour(1));
    else
      painter.drawImage(frame, users[i].picture);
    painter.restore();
    painter.setPen(QPen(Qt::black, 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(frame);
  }
  if (badge) {
    const double side = out.width() * 0.35;
    painter.setPen(Qt::NoPen);
    painter.setBrush(select_colour(6));
    painter.drawEllipse(QRectF(out.width() - side, 0, side, side));
  }
  return out;
}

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
