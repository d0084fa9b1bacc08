#pragma once
// The Account page: personal login with e-mail and password, organisation
// login (basic sign-on in the page, or a web login in the default browser
// that comes back through the program's "korvane://" links, matched by a
// state value and given up after a time-out), the one-time-code step, the
// signed-in view and sign-out, and the registration and password-reset
// sheets. Results come through the account bridge on the main thread.
// User and password are kept only for the one-time-code step: cleared
// after it, on failure and when the page goes.

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/client/account_client.h"
#include "ui/settings/account_bridge.h"
#include "ui/settings/table_page.h"

namespace ui {

class register_sheet_t;
class reset_sheet_t;

class account_page_t : public table_page_t {
 public:
  static constexpr int default_web_login_timeout_ms = 300000;

  account_page_t(const settings_context_t& context, const page_row_t& row);
  ~account_page_t() override;

  bool is_protected() const override { return false; }

  QStackedWidget* views() const { return views_; }
  QWidget* personal_view() const { return personal_; }
  QWidget* organisation_view() const { return organisation_; }
  QWidget* sign_on_view() const { return sign_on_; }
  QWidget* code_view() const { return code_view_; }
  QWidget* info_view() const { return info_; }
  QWidget* current_view() const { return views_->currentWidget(); }
  QLineEdit* email() const { return email_; }
  QLineEdit* password() const { return password_; }
  QPushButton* login_button() const { return login_; }
  QPushButton* register_button() const { return register_; }
  QPushButton* forgot_button() const { return forgot_; }
  QPushButton* sso_button() const { return sso_; }
  QLineEdit* organisation() const { return org_field_; }
  QPushButton* next_button() const { return next_; }
  QLineEdit* sso_email() const { return sso_email_; }
  QLineEdit* sso_password() const { return sso_password_; }
  QPushButton* sso_login_button() const { return sso_login_; }
  QLineEdit* code() const { return code_; }
  QPushButton* code_login_button() const { return code_login_; }
  QPushButton* code_back_button() const { return code_back_; }
  QLabel* full_name() const { return full_name_; }
  QLabel* account_name() const { return account_name_; }
  QLabel* org_name() const { return org_name_; }
  QPushButton* my_korvane() const { return my_korvane_; }
  QPushButton* logout_button() const { return logout_; }
  QLabel* error() const;
  bool busy() const { return busy_; }
  bool web_login_pending() const { return !web_state_.isEmpty(); }
  // The kept sign-in texts, for the tests of their clearing.
  bool holds_credentials() const { return !user_.isEmpty() || !secret_.isEmpty(); }
  register_sheet_t* register_sheet() const;
  reset_sheet_t* reset_sheet() const;

  // The text shown for a result by its code alone; "" clears, a null
  // string leaves the errors as they are.
  static QString result_text(app::i_ui_texts_t& texts, const result_t& result);

  // A "korvane://account/..." link; true when it ended this page's web
  // login (its state matched).
  bool complete_web_login(const QString& link);
  void set_web_login_timeout_ms(int ms) { web_timeout_ms_ = ms; }

  // The events as the bridge delivers them (also for tests).
  void logged_in(const result_t& result);
  void login_info(const result_t& result, uint8_t method, const QString& provider,
                  const QString& organisation);
  void logged_out(const result_t& result);
  void web_login(const QString& url);
  void code_asked();

  void update_state();

  // The stand-alone placement (a sheet of its own, not the settings
  // window): its close button shows, `dismiss` closes the sheet, and with
  // `open_address_book_on_login` a login opens the address book.
  void set_stand_alone(bool open_address_book_on_login, std::function<void()> dismiss);
  bool stand_alone() const { return static_cast<bool>(dismiss_); }
  QPushButton* close_button() const { return close_; }
  QPushButton* install_button() const { return install_; }
  // Escape and the close button: a forced login still missing quits the
  // program; a running web login is given up; the stand-alone sheet closes.
  void cancel();

 protected:
  void build() override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* make_personal();
  QWidget* make_organisation();
  QWidget* make_sign_on();
  QWidget* make_code();
  QWidget* make_info();
  void switch_to(QWidget* view);
  const char* view_name(QWidget* view) const;
  void validate();
  void show_error(const QString& text);
  void begin(QPushButton* sender);
  void end(const result_t& result);
  void forget_credentials();
  void sign_in();
  void sign_on();
  void code_login();
  app::account_client_t* client() const;
  bool signed_in() const;
  void give_up_web_login();

  std::unique_ptr<account_bridge_t> bridge_;
  QStackedWidget* views_ = nullptr;
  QWidget* personal_ = nullptr;
  QWidget* organisation_ = nullptr;
  QWidget* sign_on_ = nullptr;
  QWidget* code_view_ = nullptr;
  QWidget* info_ = nullptr;
  QLineEdit* email_ = nullptr;
  QLineEdit* password_ = nullptr;
  QPushButton* login_ = nullptr;
  QPushButton* register_ = nullptr;
  QLabel* not_user_ = nullptr;
  QPushButton* forgot_ = nullptr;
  QPushButton* sso_ = nullptr;
  QLineEdit* org_field_ = nullptr;
  QPushButton* next_ = nullptr;
  QPushButton* org_back_ = nullptr;
  QLabel* sso_title_ = nullptr;
  QLineEdit* sso_email_ = nullptr;
  QLineEdit* sso_password_ = nullptr;
  QPushButton* sso_login_ = nullptr;
  QPushButton* sso_forgot_ = nullptr;
  QPushButton* sso_back_ = nullptr;
  QLineEdit* code_ = nullptr;
  QPushButton* code_login_ = nullptr;
  QPushButton* code_back_ = nullptr;
  QLabel* full_name_ = nullptr;
  QLabel* account_name_ = nullptr;
  QLabel* org_name_ = nullptr;
  QPushButton* logout_ = nullptr;
  QPushButton* refresh_token_ = nullptr;
  QPushButton* my_korvane_ = nullptr;
  std::vector<QLabel*> errors_;
  QProgressBar* progress_ = nullptr;
  bool busy_ = false;
  bool forced_ = false;
  QString user_;
  QString secret_;
  QString organisation_name_;
  QString auth_provider_;
  QString web_state_;
  QTimer web_timer_;
  int web_timeout_ms_ = default_web_login_timeout_ms;
  QPushButton* close_ = nullptr;
  QPushButton* install_ = nullptr;
  bool open_address_book_on_login_ = false;
  std::function<void()> dismiss_;
  QPointer<QWidget> register_sheet_;
  QPointer<QWidget> reset_sheet_;
};

}  // namespace ui
