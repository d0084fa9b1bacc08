#include "ui/session/panel/panel_view.h"

#include <QEvent>
#include <QVBoxLayout>

namespace ui {

panel_view_t::panel_view_t(app::i_ui_texts_t& texts, QWidget* parent)
    : QWidget(parent), stack_(new content_stack_t), dialog_(new dialog_view_t(texts)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(stack_);
  stack_->set_page(content_mode_t::dialog, dialog_);
  // Another content view takes the dialogs away; hiding the window does
  // not, as the page stays current.
  connect(stack_, &QStackedWidget::currentChanged, this, [this](int) {
    if (stack_->current_mode() != content_mode_t::dialog) dialog_->dismiss_all();
  });
}

bool panel_view_t::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
    window_active_->store(isActiveWindow());
  }
  return QWidget::event(event);
}

}  // namespace ui
