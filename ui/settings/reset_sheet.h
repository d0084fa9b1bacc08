#pragma once
// The password-reset sheet: an e-mail field and a reset button, enabled
// only for a plausible address; the request goes to the account service
// and the sheet then says that a mail was sent. The service sends no
// answer for this request, so none is awaited.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

#include "ui/settings/settings_context.h"

namespace ui {

class reset_sheet_t : public QDialog {
 public:
  explicit reset_sheet_t(const settings_context_t& context, QWidget* parent = nullptr);

  QLineEdit* email() const { return email_; }
  QPushButton* reset_button() const { return reset_; }
  QStackedWidget* views() const { return views_; }
  QWidget* sent_view() const { return sent_; }
  QLabel* sent_text() const { return sent_text_; }

  void reset_password();

 private:
  bool validate();

  settings_context_t context_;
  QStackedWidget* views_ = nullptr;
  QLineEdit* email_ = nullptr;
  QPushButton* reset_ = nullptr;
  QWidget* sent_ = nullptr;
  QLabel* sent_text_ = nullptr;
};

}  // namespace ui
