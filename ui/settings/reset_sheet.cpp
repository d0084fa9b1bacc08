#include "ui/settings/reset_sheet.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/client/account_client.h"
#include "ui/settings/page_controls.h"
#include "ui/settings/register_sheet.h"
#include "ui/widgets/ui_text.h"

namespace ui {

reset_sheet_t::reset_sheet_t(const settings_context_t& context, QWidget* parent)
    : QDialog(parent), context_(context) {
  setObjectName(QStringLiteral("reset_sheet"));
  app::i_ui_texts_t& texts = *context_.texts;
  auto text = [&texts](const char* key) { return ui_text(texts, key); };
  auto* outer = new QVBoxLayout(this);
  views_ = new QStackedWidget;
  outer->addWidget(views_);

  auto* form = new QWidget;
  auto* layout = new QVBoxLayout(form);
  layout->addWidget(new QLabel(text("tq.account.password_reset.title")));
  auto* description = new QLabel(text("tq.account.password_reset.text"));
  description->setWordWrap(true);
  layout->addWidget(description);
  email_ = new QLineEdit;
  layout->addWidget(email_);
  auto* buttons = new QHBoxLayout;
  auto* back = make_back_button(text("tq.account.register.login"));
  reset_ = new QPushButton(text("tq.account.password_reset.resetpassword"));
  reset_->setDefault(true);
  buttons->addWidget(back);
  buttons->addStretch(1);
  buttons->addWidget(reset_);
  layout->addLayout(buttons);
  layout->addStretch(1);
  views_->addWidget(form);

  sent_ = new QWidget;
  auto* sent = new QVBoxLayout(sent_);
  sent->addWidget(new QLabel(text("tq.account.password_reset.email_sent.title")));
  sent_text_ = new QLabel;
  sent_text_->setWordWrap(true);
  sent->addWidget(sent_text_);
  auto* second = new QLabel(text("tq.account.password_reset.email_sent.2"));
  second->setWordWrap(true);
  sent->addWidget(second);
  auto* back2 = make_back_button(text("tq.account.register.login"));
  sent->addWidget(back2);
  sent->addStretch(1);
  views_->addWidget(sent_);

  connect(back, &QPushButton::clicked, this, &QDialog::reject);
  connect(back2, &QPushButton::clicked, this, &QDialog::reject);
  connect(email_, &QLineEdit::textChanged, this, [this] { validate(); });
  connect(reset_, &QPushButton::clicked, this, [this] { reset_password(); });
  validate();
}

bool reset_sheet_t::validate() {
  const bool valid = valid_email(email_->text());
  reset_->setEnabled(valid);
  return valid;
}

void reset_sheet_t::reset_password() {
  if (validate()) {
    reset_->setEnabled(false);
    app::account_client_t* client = context_.account ? context_.account() : nullptr;
    if (client != nullptr) client->reset_password(store_text(email_->text()), base::string_t());
  }
  sent_text_->setText(ui_text(*context_.texts, "tq.account.password_reset.email_sent.1") +
                      QStringLiteral("\n") + email_->text());
  views_->setCurrentWidget(sent_);
}

}  // namespace ui
