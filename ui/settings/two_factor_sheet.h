#pragma once
// The two-factor enrolment sheet: a new secret (or the stored one) as a QR
// code of its "otpauth://totp/" link and as base32 text, and a code field.
// A typed code is checked against the service's clock (the local one when
// the service knows none) over the previous, current and next 30-second
// step; a match hands the secret to the service, which stores it. The
// sheet never writes a file and wipes its copy of the secret when it goes.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>
#include <functional>

#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "ui/settings/settings_context.h"

namespace ui {

class two_factor_sheet_t : public QDialog {
 public:
  static constexpr const char* failure_text =
      "Can't verify the code. Check that code and local time settings are correct";

  explicit two_factor_sheet_t(const settings_context_t& context, QWidget* parent = nullptr);
  ~two_factor_sheet_t() override;

  // The enrolment link: label and issuer percent-encoded.
  static QString enrolment_uri(const QString& label, const QString& secret_base32,
                               const QString& issuer);
  // The alias when set, else the client id, else "-".
  static QString machine_label(config::config_provider_t* provider);

  // Told after a stored secret and after a cancel.
  std::function<void()> finished;
  // The local wall clock in microseconds; tests put their own in.
  std::function<uint64_t()> local_clock_us;

  QString uri() const { return uri_; }
  QString secret_text() const { return secret_text_; }
  QLabel* qr_view() const { return qr_; }
  QLineEdit* code_field() const { return code_; }
  QPushButton* enable_button() const { return enable_; }
  QPushButton* cancel_button() const { return cancel_; }
  QLabel* error_label() const { return error_; }

  // The enable button: asks the service for its time when six bytes are
  // typed.
  void check();
  // The server time's answer (milliseconds, 0: none), on the main thread.
  void server_time(uint64_t time_ms);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void stored(bool done);

  settings_context_t context_;
  base::logger_t logger_;
  base::auto_blob_t key_;
  QString uri_;
  QString secret_text_;
  QLabel* qr_ = nullptr;
  QLabel* secret_ = nullptr;
  QLineEdit* code_ = nullptr;
  QPushButton* enable_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QLabel* error_ = nullptr;
  bool storing_ = false;
};

}  // namespace ui
