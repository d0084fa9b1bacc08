#pragma once
// The sheet in which a user who needs help asks for support: e-mail
// (required) and description. Once the service queued the request, the
// accept-support process is started for its id and the sheet closes.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

#include "ui/accept/queue/sq_bridges.h"
#include "ui/accept/queue/sq_env.h"

namespace ui {

class request_sheet_t final : public QDialog {
 public:
  // `start_accept` gets the fixed arguments of the accept process.
  request_sheet_t(sq_env_t env, std::function<void(const QStringList& arguments)> start_accept,
                  QWidget* parent = nullptr);
  ~request_sheet_t() override;

  // What the one who opens the sheet already knows (the command line's
  // e-mail and text): an e-mail given wins over the account's.
  void prefill(const QString& email, const QString& text);
  bool validate_form();
  void request_support();

  QLineEdit* email_field() const { return email_; }
  QPlainTextEdit* comment_field() const { return comment_; }
  QLabel* email_error() const { return email_error_; }
  QPushButton* request_button() const { return request_; }
  QProgressBar* progress() const { return progress_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void on_reply(const app::session_queue_reply_packet_t& reply);
  // The buttons' places once the server shows the sheet, each change once.
  void log_places();

  sq_env_t env_;
  std::function<void(const QStringList&)> start_accept_;
  std::unique_ptr<sq_reply_bridge_t> bridge_;
  QLineEdit* email_ = nullptr;
  QPlainTextEdit* comment_ = nullptr;
  QLabel* email_error_ = nullptr;
  QPushButton* request_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* cancel_ = nullptr;
  std::string places_logged_;
};

}  // namespace ui
