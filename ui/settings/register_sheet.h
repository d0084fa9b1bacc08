#pragma once
// The registration sheet: a form whose required fields follow the purpose
// (private or business), checked here one problem at a time, one register
// request, and on success the view that asks the user to confirm the
// e-mail address. `valid_email` is the reset sheet's check too.

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <memory>

#include "config/i18n/country_list.h"
#include "ui/settings/account_bridge.h"
#include "ui/settings/settings_context.h"

namespace ui {

// What the form holds, for its check.
struct registration_form_t {
  int purpose = 0;  // entry of the purpose list, 0 the prompt
  QString company;
  int country = 0;  // entry of the country list, 0 the prompt
  QString phone;
  int users = 0;  // entry of the number-of-users list, 0 the prompt
  QString first_name, surname, email, password, repeated;
  bool terms = false;
};

// The purpose bits of an entry and whether they are a business purpose.
uint64_t purpose_bits(int entry);
bool is_business_purpose(int entry);
bool valid_email(const QString& text);
bool valid_phone(const QString& text);

// The first problem of the form: its text key and the name of the control
// it marks; a null key when there is none.
struct registration_problem_t {
  const char* key = nullptr;
  const char* control = nullptr;
};
registration_problem_t check_registration(const registration_form_t& form);

class register_sheet_t : public QDialog {
 public:
  explicit register_sheet_t(const settings_context_t& context, QWidget* parent = nullptr);
  ~register_sheet_t() override;

  QComboBox* purpose() const { return purpose_; }
  QLineEdit* company() const { return company_; }
  QComboBox* country() const { return country_; }
  QLineEdit* phone() const { return phone_; }
  QComboBox* users() const { return users_; }
  QLineEdit* job_title() const { return job_; }
  QLineEdit* first_name() const { return first_; }
  QLineEdit* surname() const { return surname_; }
  QLineEdit* email() const { return email_; }
  QLineEdit* password() const { return password_; }
  QLineEdit* repeated() const { return repeated_; }
  QCheckBox* newsletter() const { return newsletter_; }
  QCheckBox* terms() const { return terms_; }
  QPushButton* privacy_link() const { return privacy_link_; }
  QPushButton* terms_link() const { return tos_link_; }
  QPushButton* resend_link() const { return resend_link_; }
  // The text of the form's label of `key` as shown now.
  QString label_text(const char* key) const;
  QPushButton* register_button() const { return register_; }
  QLabel* error() const { return error_; }
  QStackedWidget* views() const { return views_; }
  QWidget* verify_view() const { return verify_; }
  QLabel* verify_text() const { return verify_text_; }
  // The control the last problem marked; null when none is.
  QWidget* highlighted() const { return highlighted_; }
  bool business_shown() const;

  void show_verify_mail();
  // Checks and sends; false when the form was refused here.
  bool submit();
  void registered(const result_t& result);

 private:
  void update_mode();
  void clear_errors();
  void mark(QWidget* control, const QString& text);
  registration_form_t form() const;
  QWidget* control(const char* name) const;

  settings_context_t context_;
  std::unique_ptr<account_bridge_t> bridge_;
  app::country_list_t countries_;
  QStackedWidget* views_ = nullptr;
  QComboBox* purpose_ = nullptr;
  QLineEdit* company_ = nullptr;
  QComboBox* country_ = nullptr;
  QLineEdit* phone_ = nullptr;
  QComboBox* users_ = nullptr;
  QLineEdit* job_ = nullptr;
  QLineEdit* first_ = nullptr;
  QLineEdit* surname_ = nullptr;
  QLineEdit* email_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* repeated_ = nullptr;
  QCheckBox* newsletter_ = nullptr;
  QCheckBox* terms_ = nullptr;
  QPushButton* privacy_link_ = nullptr;
  QPushButton* tos_link_ = nullptr;
  QPushButton* resend_link_ = nullptr;
  // A label that carries the required mark in private or business mode.
  struct required_t {
    QLabel* label;
    const char* key;
    bool personal;
    bool business;
  };
  std::vector<required_t> required_;
  QPushButton* register_ = nullptr;
  QLabel* error_ = nullptr;
  QWidget* verify_ = nullptr;
  QLabel* verify_text_ = nullptr;
  std::vector<QWidget*> business_only_;
  QWidget* highlighted_ = nullptr;
  QLabel* email_label_ = nullptr;
};

}  // namespace ui
