#include "ui/widgets/password_input.h"

#include <QHBoxLayout>

namespace ui {

password_input_t::password_input_t(QWidget* parent)
    : QWidget(parent), field_(new QLineEdit(this)), reveal_(new QToolButton(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(field_, 1);
  layout->addWidget(reveal_);
  field_->setEchoMode(QLineEdit::Password);
  reveal_->setText(QStringLiteral("\u25c9"));
  reveal_->setFocusPolicy(Qt::NoFocus);
  connect(reveal_, &QToolButton::pressed, field_,
          [this] { field_->setEchoMode(QLineEdit::Normal); });
  connect(reveal_, &QToolButton::released, field_,
          [this] { field_->setEchoMode(QLineEdit::Password); });
  setFocusProxy(field_);
}

}  // namespace ui
