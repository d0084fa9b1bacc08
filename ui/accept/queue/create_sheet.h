#pragma once
// The sheet in which a supporter creates a request for someone else
// (recipient, optional e-mail, notes, whether the service mails the link)
// and gets the request's link to pass on.

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <memory>

#include "ui/accept/queue/sq_bridges.h"
#include "ui/accept/queue/sq_env.h"

namespace ui {

class create_sheet_t final : public QDialog {
 public:
  explicit create_sheet_t(sq_env_t env, QWidget* parent = nullptr);
  ~create_sheet_t() override;

  bool validate_form();
  void create_request();
  void copy_link();
  void on_response(bool success, const QString& link, bool invalid_email);

  QLineEdit* name_field() const { return name_; }
  QLineEdit* email_field() const { return email_; }
  QLabel* name_error() const { return name_error_; }
  QLabel* email_error() const { return email_error_; }
  QCheckBox* send_link() const { return send_link_; }
  QWidget* result_view() const { return result_; }
  QLabel* status_label() const { return status_; }
  QLineEdit* link_field() const { return link_; }
  QPushButton* request_button() const { return request_; }

 private:
  void set_inputs_enabled(bool enabled);

  sq_env_t env_;
  std::unique_ptr<sq_reply_bridge_t> bridge_;
  QLineEdit* name_ = nullptr;
  QLabel* name_error_ = nullptr;
  QLineEdit* email_ = nullptr;
  QLabel* email_error_ = nullptr;
  QCheckBox* send_link_ = nullptr;
  QPlainTextEdit* comment_ = nullptr;
  QWidget* result_ = nullptr;
  QLabel* status_ = nullptr;
  QLineEdit* link_ = nullptr;
  QPushButton* request_ = nullptr;
  QProgressBar* progress_ = nullptr;
};

}  // namespace ui
