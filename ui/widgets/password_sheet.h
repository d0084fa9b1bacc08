#pragma once
// The sheet in which a new access password is typed twice. It rates the
// first entry as it is typed, refuses one another profile already has,
// opens the confirmation once the first is acceptable, and hands the
// password on only when both entries match. It stores nothing itself.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <string>

#include "config/i18n/translation_source.h"
#include "ui/widgets/password_input.h"

namespace ui {

struct password_rules_t {
  // Whether the password (UTF-8) is accepted, and its score (0 when not).
  std::function<bool(const std::string& password, double& score)> rate;
  // Whether an enabled profile already has this password.
  std::function<bool(const std::string& password)> in_use;
};

class password_sheet_t : public QDialog {
 public:
  enum info_t { info_none, info_ok, info_warning, info_error };

  password_sheet_t(app::i_ui_texts_t& texts, password_rules_t rules, QWidget* parent = nullptr);

  // The user confirmed a password (called once, a moment after the
  // confirmation shows), or cancelled.
  std::function<void(const QString& password)> changed;
  std::function<void()> cancelled;

  password_input_t* first() const { return first_; }
  QLineEdit* confirmation() const { return confirm_; }
  QLabel* info_label() const { return info_; }
  info_t info() const { return info_kind_; }
  QPushButton* change_button() const { return change_; }
  QPushButton* cancel_button() const { return cancel_; }
  // How long the accepted message shows before the password is handed on.
  void set_hand_over_delay_ms(int ms) { delay_ms_ = ms; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void check_first();
  void check_confirmation();
  void change();
  void show_info(info_t kind, const char* key);

  app::i_ui_texts_t& texts_;
  password_rules_t rules_;
  password_input_t* first_;
  QLineEdit* confirm_;
  QLabel* info_;
  QPushButton* change_;
  QPushButton* cancel_;
  QString checked_;
  bool weak_ = true;
  info_t info_kind_ = info_none;
  int delay_ms_ = 600;
};

}  // namespace ui
