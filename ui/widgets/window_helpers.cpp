#include "ui/widgets/window_helpers.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <memory>

#include "base/strings/key_prefix.h"
#include "ui/widgets/ui_text.h"

namespace ui {

QDialog* open_sheet(QWidget* window, QWidget* content) {
  auto* sheet = new QDialog(window ? window->window() : nullptr);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
  // open() would make it window-modal even without a window.
  if (window) {
    sheet->open();
  } else {
    sheet->show();
  }
  return sheet;
}

QString product_display_name() {
  QString name = QString::fromLatin1(base::product_name());
  if (!name.isEmpty()) name[0] = name[0].toUpper();
  return name;
}

void name_application() { QGuiApplication::setApplicationDisplayName(product_display_name()); }

QRect placed_inside(const QRect& frame, const QRect& area) {
  QRect placed(frame.topLeft(), frame.size().boundedTo(area.size()));
  if (placed.right() > area.right()) placed.moveRight(area.right());
  if (placed.bottom() > area.bottom()) placed.moveBottom(area.bottom());
  if (placed.left() < area.left()) placed.moveLeft(area.left());
  if (placed.top() < area.top()) placed.moveTop(area.top());
  return placed;
}

void show_placed(QWidget& window, const QWidget* parent) {
  const bool was_placed = window.property("korvane_placed").toBool();
  const QWidget* over = parent != nullptr && parent->isVisible() ? parent->window() : nullptr;
  QScreen* screen = over != nullptr ? over->screen() : window.screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    window.show();
    return;
  }
  const QRect area = screen->availableGeometry();
  // The frame the window manager adds, as far as it is known before the
  // window is shown.
  const QSize extra = window.frameGeometry().size() - window.geometry().size();
  QRect frame(window.frameGeometry().topLeft(), window.size() + extra);
  if (!was_placed || !area.contains(frame)) {
    const QPoint centre = over != nullptr ? over->frameGeometry().center() : area.center();
    frame.moveCenter(centre);
  }
  frame = placed_inside(frame, area);
  window.resize(frame.size() - extra);
  window.move(frame.topLeft());
  window.setProperty("korvane_placed", true);
  window.show();
}

QWidget* show_popup(QWidget* content, QWidget* anchor) {
  content->setParent(anchor, Qt::Popup);
  content->setAttribute(Qt::WA_DeleteOnClose);
  content->move(anchor->mapToGlobal(QPoint(0, anchor->height())));
  content->show();
  return content;
}

QMessageBox* show_alert(QWidget* parent, app::i_ui_texts_t& texts, const alert_t& alert,
                        std::function<void(int)> done) {
  auto* box = new QMessageBox(parent ? parent->window() : nullptr);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  box->setWindowTitle(ui_text(texts, alert.title_key));
  box->setText(ui_text(texts, alert.message_key));
  std::vector<QAbstractButton*> buttons;
  for (const char* key : alert.button_keys) {
    buttons.push_back(box->addButton(ui_text(texts, key), QMessageBox::AcceptRole));
  }
  if (!buttons.empty()) box->setDefaultButton(static_cast<QPushButton*>(buttons.front()));
  // Given once, even if the box is finished again.
  auto answer = std::make_shared<std::function<void(int)>>(std::move(done));
  QObject::connect(box, &QMessageBox::finished, box, [box, buttons, answer] {
    if (!*answer) return;
    int index = -1;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      if (box->clickedButton() == buttons[i]) index = static_cast<int>(i);
    }
    auto call = std::move(*answer);
    *answer = nullptr;
    call(index);
  });
  if (parent) {
    box->open();
  } else {
    box->show();
  }
  return box;
}

}  // namespace ui
