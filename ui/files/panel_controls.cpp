#include "ui/files/panel_controls.h"

#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/widgets/ui_text.h"

namespace ui {
namespace {

QToolButton* tool(QWidget* parent, const QString& text, const QString& tip = QString()) {
  auto* button = new QToolButton(parent);
  button->setText(text);
  button->setToolTip(tip.isEmpty() ? text : tip);
  return button;
}

// A round picture with a gray rim.
QPixmap round_picture(const QImage& image, int size) {
  QPixmap out(size, size);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addEllipse(0, 0, size, size);
  painter.setClipPath(clip);
  if (image.isNull()) {
    painter.fillRect(0, 0, size, size, QColor(0xB0, 0xB8, 0xC4));
    painter.setBrush(QColor(0xF2, 0xF4, 0xF7));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(size * 0.3, size * 0.15, size * 0.4, size * 0.4));
    painter.drawEllipse(QRectF(size * 0.12, size * 0.6, size * 0.76, size * 0.7));
  } else {
    painter.drawImage(QRect(0, 0, size, size), image);
  }
  painter.setClipping(false);
  painter.setPen(QPen(Qt::gray, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
  return out;
}

}  // namespace

fm_panel_controls_t::fm_panel_controls_t(bool remote, app::i_ui_texts_t& texts, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 2);
  auto* who = new QHBoxLayout();
  user_pic = new QLabel(this);
  user_pic->setFixedSize(36, 36);
  auto* names = new QVBoxLayout();
  user_name = new QLabel(this);
  QFont bold = user_name->font();
  bold.setBold(true);
  user_name->setFont(bold);
  this_or_remote_label = new QLabel(
      ui_text(texts, remote ? "tq.file_manager.remote_device" : "tq.file_manager.this_device"),
      this);
  names->addWidget(user_name);
  names->addWidget(this_or_remote_label);
  who->addWidget(user_pic);
  who->addLayout(names, 1);
  transfer_file_button =
      tool(this, ui_text(texts, remote ? "tq.file_manager.download" : "tq.file_manager.upload"));
  transfer_file_button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  who->addWidget(transfer_file_button);
  layout->addLayout(who);
  auto* nav = new QHBoxLayout();
  dir_back_button = tool(this, QStringLiteral("\u2190"), ui_text(texts, "tq.menu.settings.back"));
  dir_up_button = tool(this, QStringLiteral("\u2191"), QStringLiteral("Enclosing Folder"));
  dir_home_button = tool(this, QStringLiteral("\u2302"), QStringLiteral("Home"));
  dir_history_combo = new QComboBox(this);
  dir_history_combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // A path can be typed; the list keeps only folders that were shown.
  dir_history_combo->setEditable(true);
  dir_history_combo->setInsertPolicy(QComboBox::NoInsert);
  refresh_button = tool(this, QStringLiteral("\u21bb"), QStringLiteral("Refresh"));
  make_dir_button = tool(this, QStringLiteral("+"), ui_text(texts, "tq.file_browser.new_folder"));
  delete_button =
      tool(this, QStringLiteral("\u2715"), ui_text(texts, "tq.file_browser.menu.delete"));
  for (QWidget* w :
       std::initializer_list<QWidget*>{dir_back_button, dir_up_button, dir_home_button}) {
    nav->addWidget(w);
  }
  nav->addWidget(dir_history_combo, 1);
  nav->addWidget(refresh_button);
  nav->addWidget(make_dir_button);
  nav->addWidget(delete_button);
  layout->addLayout(nav);
  dir_back_button->setEnabled(false);
  delete_button->setEnabled(false);
  show_identity({});
}

void fm_panel_controls_t::show_identity(const app::user_identity_t& identity) {
  const QString text = QStringLiteral("%1 (%2)").arg(
      QString::fromUtf8(identity.display_name.c_str()), QString::fromUtf8(identity.alias.c_str()));
  user_name->setText(text);
  user_name->setToolTip(text);
  QImage image;
  if (identity.has_picture()) {
    image.loadFromData(identity.picture.data(), static_cast<int>(identity.picture.size()), "PNG");
  }
  user_pic->setPixmap(round_picture(image, 36));
}

session_go_menu_t::session_go_menu_t(app::i_ui_texts_t& texts, QWidget* parent)
    : QMenu(QStringLiteral("Go"), parent), texts_(texts) {
  load_menu();
}

void session_go_menu_t::set_available_file_navigations(std::uint32_t bits) {
  if (bits == bits_) return;
  bits_ = bits;
  load_menu();
}

void session_go_menu_t::load_menu() {
  ++loads_;
  clear();
  QAction* back = addAction(ui_text(texts_, "tq.menu.settings.back"));
  back->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
  back->setEnabled((bits_ & fm_nav_back) != 0);
  QObject::connect(back, &QAction::triggered, this, [this] {
    if (chosen) chosen(fm_nav_back);
  });
  QAction* up = addAction(QStringLiteral("Enclosing Folder"));
  up->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Up));
  up->setEnabled((bits_ & fm_nav_up) != 0);
  QObject::connect(up, &QAction::triggered, this, [this] {
    if (chosen) chosen(fm_nav_up);
  });
}

}  // namespace ui
