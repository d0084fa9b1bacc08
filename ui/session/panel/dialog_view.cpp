#include "ui/session/panel/dialog_view.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/widgets/ui_text.h"

namespace ui {

const char* dialog_button_key(std::uint32_t kind) {
  switch (kind) {
    case button_ok:
      return "tq.dlg.button.ok";
    case button_cancel:
      return "tq.dlg.button.cancel";
    case button_retry:
      return "tq.dlg.button.retry";
    case button_reconnect:
      return "tq.dlg.button.reconnect";
    case button_wake:
      return "tq.dlg.button.wake";
    case button_connect:
      return "tq.dlg.button.connect";
    case button_close:
      return "tq.dlg.button.close";
    default:
      return "tq.dlg.button.unknown";
  }
}

dialog_view_t::dialog_view_t(app::i_ui_texts_t& texts, QWidget* parent)
    : QWidget(parent),
      texts_(texts),
      text_(new QLabel),
      field_(new QLineEdit),
      remember_(new QCheckBox(ui_text(texts, "tq.dlg.password.remember"))),
      button_row_(new QWidget) {
  text_->setWordWrap(true);
  text_->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  layout->addWidget(text_);
  layout->addWidget(field_);
  layout->addWidget(remember_);
  layout->addWidget(button_row_);
  layout->addStretch();
  new QHBoxLayout(button_row_);
  // Enter in the field presses the first button.
  connect(field_, &QLineEdit::returnPressed, this, [this] {
    if (!buttons_.empty()) press(buttons_.front().first);
  });
  field_->hide();
  remember_->hide();
}

void dialog_view_t::show_dialog(const dialog_spec_t& spec,
                                std::function<void(const dialog_answer_t&)> handler) {
  handler_ = std::move(handler);
  QString shown = ui_text(texts_, spec.text_key);
  if (!spec.detail.isEmpty()) shown += QStringLiteral("\n") + spec.detail;
  text_->setText(shown);
  field_->clear();
  field_->setEchoMode(spec.field == dialog_spec_t::password_field ? QLineEdit::Password
                                                                  : QLineEdit::Normal);
  field_->setVisible(spec.field != dialog_spec_t::no_field);
  remember_->setVisible(spec.field == dialog_spec_t::password_field);
  remember_->setChecked(spec.remember);
  // Later: this may run inside a button's own click.
  for (auto& [kind, button] : buttons_) {
    button->hide();
    button->deleteLater();
  }
  buttons_.clear();
  for (std::uint32_t kind : spec.buttons) {
    auto* button = new QPushButton(ui_text(texts_, dialog_button_key(kind)), button_row_);
    button_row_->layout()->addWidget(button);
    // At once: the layout would show it only on the next pass of the loop.
    button->show();
    connect(button, &QPushButton::clicked, this, [this, kind] { press(kind); });
    buttons_.emplace_back(kind, button);
  }
  if (field_->isVisible()) field_->setFocus();
}

QPushButton* dialog_view_t::button(std::uint32_t kind) const {
  for (const auto& [k, b] : buttons_) {
    if (k == kind) return b;
  }
  return nullptr;
}

void dialog_view_t::press(std::uint32_t kind) {
  if (!handler_) return;
  dialog_answer_t answer{kind, field_->text(), remember_->isChecked()};
  // A copy: the handler may show the next dialog, which replaces it.
  auto handler = handler_;
  handler(answer);
}

}  // namespace ui
