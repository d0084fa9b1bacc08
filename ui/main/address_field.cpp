#include "ui/main/address_field.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

QIcon button_icon(int kind) {
  QPixmap picture(32, 32);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(60, 110, 200), 3));
  switch (kind) {
    case 0:  // desktop: a screen
      p.drawRoundedRect(4, 6, 24, 16, 3, 3);
      p.drawLine(11, 27, 21, 27);
      break;
    case 1:  // files: a folder
      p.drawRect(4, 10, 24, 16);
      p.drawLine(4, 10, 10, 5);
      p.drawLine(10, 5, 16, 10);
      break;
    default:  // VPN: a lock
      p.drawRect(7, 14, 18, 13);
      p.drawArc(10, 4, 12, 16, 0, 180 * 16);
      break;
  }
  return QIcon(picture);
}

}  // namespace

address_field_t::address_field_t(app::i_ui_texts_t& texts, connect_t connect,
                                 std::function<bool()> file_manager_allowed,
                                 i_address_suggestions_t* suggestions, QWidget* parent)
    : QLineEdit(parent),
      texts_(texts),
      connect_(std::move(connect)),
      file_manager_allowed_(std::move(file_manager_allowed)),
      suggestions_(suggestions) {
  setObjectName("searchField");
  setPlaceholderText(ui_text(texts_, "tq.main_bar.enter_address"));
  setMinimumWidth(440);
  // The buttons sit inside the field's right end; the text stops before them.
  desktop_ = addAction(button_icon(0), QLineEdit::TrailingPosition);
  files_ = addAction(button_icon(1), QLineEdit::TrailingPosition);
  vpn_ = addAction(button_icon(2), QLineEdit::TrailingPosition);
  desktop_->setToolTip(ui_text(texts_, "tq.connect.connect.btn"));
  files_->setToolTip(ui_text(texts_, "tq.connect.browse_files.btn"));
  vpn_->setToolTip(ui_text(texts_, "tq.abook.item.menu.vpn"));
  QObject::connect(desktop_, &QAction::triggered, this, [this] {
    if (connect_) connect_(text(), session_type_desktop);
  });
  QObject::connect(files_, &QAction::triggered, this, [this] {
    if (connect_) connect_(text(), session_type_files);
  });
  QObject::connect(vpn_, &QAction::triggered, this, [this] {
    if (connect_) connect_(text(), session_type_vpn);
  });
  dropdown_ = new QListWidget(this);
  // A window of its own that leaves the keyboard with the field until Down
  // moves into it.
  dropdown_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  dropdown_->setAttribute(Qt::WA_ShowWithoutActivating);
  dropdown_->setFocusPolicy(Qt::StrongFocus);
  dropdown_->hide();
  dropdown_->installEventFilter(this);
  no_results_ = new QLabel(ui_text(texts_, "tq.connect.osx.no_results"), dropdown_->viewport());
  no_results_->setObjectName("noResults");
  no_results_->setAlignment(Qt::AlignCenter);
  no_results_->setEnabled(false);
  no_results_->hide();
  QObject::connect(dropdown_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0 && row < dropdown_->count()) set_address(dropdown_->item(row)->text());
  });
  QObject::connect(dropdown_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    dropdown_->setCurrentItem(item);
    close_dropdown();
    connect_to_selected();
  });
  QObject::connect(this, &QLineEdit::textEdited, this,
                   [this](const QString& t) { text_edited(t); });
  update_buttons();
}

void address_field_t::update_buttons() {
  const bool shown = !text().isEmpty();
  desktop_->setVisible(shown);
  files_->setVisible(shown);
  vpn_->setVisible(shown);
  files_->setEnabled(file_manager_allowed_ && file_manager_allowed_());
}

void address_field_t::set_address(const QString& value) {
  setText(value);
  update_buttons();
}

void address_field_t::close_dropdown() {
  if (dropdown_->isVisible()) dropdown_->hide();
  qApp->removeEventFilter(this);
}

bool address_field_t::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
      if (watched == dropdown_ && handle_list_key(static_cast<QKeyEvent*>(event)->key())) {
        return true;
      }
      break;
    case QEvent::MouseButtonPress: {
      const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
      const bool inside = QRect(mapToGlobal(QPoint(0, 0)), size()).contains(at) ||
                          dropdown_->frameGeometry().contains(at);
      if (!inside) close_dropdown();
      break;
    }
    case QEvent::ApplicationStateChange:
      if (static_cast<QApplicationStateChangeEvent*>(event)->applicationState() !=
          Qt::ApplicationActive)
        close_dropdown();
      break;
    case QEvent::FocusOut:
      // The keyboard left the field for neither the list nor nothing.
      if (watched == this && QApplication::focusWidget() != nullptr &&
          QApplication::focusWidget() != dropdown_ && QApplication::focusWidget() != this)
        close_dropdown();
      break;
    default:
      break;
  }
  return QLineEdit::eventFilter(watched, event);
}

void address_field_t::focusInEvent(QFocusEvent* event) {
  // A new edit (a click or Tab into the field) starts with a closed, empty
  // drop-down; the window coming back to the front is no new edit.
  if (event->reason() == Qt::MouseFocusReason || event->reason() == Qt::TabFocusReason ||
      event->reason() == Qt::BacktabFocusReason) {
    dropdown_->clear();
    close_dropdown();
  }
  QLineEdit::focusInEvent(event);
}

void address_field_t::text_edited(const QString& value) {
  update_buttons();
  if (value.isEmpty()) return;
  if (suggestions_ == nullptr) return;
  {
    // Filling the list is no choice of the user's.
    const QSignalBlocker quiet(dropdown_);
    dropdown_->clear();
    dropdown_->addItems(suggestions_->matching(value));
  }
  const int count = dropdown_->count();
  const int width = std::max(min_dropdown_width, parentWidget() ? parentWidget()->width() : 0);
  const int height =
      count == 0 ? empty_dropdown_height : std::min(count, 8) * (fontMetrics().height() + 8) + 4;
  no_results_->setVisible(count == 0);
  no_results_->setGeometry(QRect(QPoint(0, 0), QSize(width, height)));
  dropdown_->setGeometry(QRect(mapToGlobal(QPoint(-10, this->height())), QSize(width, height)));
  dropdown_->show();
  qApp->removeEventFilter(this);
  qApp->installEventFilter(this);
}

void address_field_t::connect_to_selected() {
  QListWidgetItem* chosen = dropdown_->currentItem();
  if (chosen == nullptr && dropdown_->count() > 0) chosen = dropdown_->item(0);
  if (chosen != nullptr) set_address(chosen->text());
  if (connect_) connect_(text(), session_type_desktop);
}

bool address_field_t::handle_key(int key) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      close_dropdown();
      connect_to_selected();
      return true;
    case Qt::Key_Down:
      if (dropdown_->count() == 0 || !dropdown_->isVisible()) return false;
      dropdown_->activateWindow();
      dropdown_->setFocus();
      dropdown_->setCurrentRow(0);
      return true;
    case Qt::Key_Tab:
      if (text().isEmpty()) return false;
      if (dropdown_->count() > 0) set_address(dropdown_->item(0)->text());
      return true;
    default:
      return false;
  }
}

bool address_field_t::handle_list_key(int key) {
  switch (key) {
    case Qt::Key_Tab:
      dropdown_->setCurrentRow(-1);
      restore_focus();
      return true;
    case Qt::Key_Up:
      if (dropdown_->currentRow() != 0) return false;
      dropdown_->setCurrentRow(-1);
      restore_focus();
      return true;
    case Qt::Key_Escape:
      dropdown_->setCurrentRow(-1);
      close_dropdown();
      restore_focus();
      return true;
    default:
      return false;
  }
}

void address_field_t::restore_focus() {
  window()->activateWindow();
  setFocus(Qt::OtherFocusReason);
}

bool address_field_t::event(QEvent* event) {
  // Tab is taken before the focus chain sees it.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
      if (handle_key(key->key())) {
        event->accept();
        return true;
      }
    }
  }
  return QLineEdit::event(event);
}

}  // namespace ui
