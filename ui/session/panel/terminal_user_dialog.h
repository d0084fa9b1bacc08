#pragma once
// The sheet that picks the remote machine's user session: with a list of
// logged-on users (any record marked as offered) a combo box of them, else
// the console or a named account. Why an earlier choice failed shows on a
// line of its own. A press hands the button and the chosen record to the
// handler: a listed record as the peer sent it when the name matches one.

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstdint>
#include <functional>
#include <vector>

#include "config/i18n/translation_source.h"
#include "protocol/records/terminal_user.h"

namespace ui {

// A record's flags: it owns the active console (on a listed record) or
// stands for the console (on the choice); it is offered in the list.
inline constexpr std::uint32_t terminal_flag_console = 1;
inline constexpr std::uint32_t terminal_flag_listed = 4;

// The text a combo box entry shows for `name`: the name, with the console
// text in parentheses when it owns the active console; for no name the
// console entry, active or not.
QString terminal_display_name(app::i_ui_texts_t& texts, const QString& name, bool console_active);

class terminal_user_dialog_t : public QDialog {
 public:
  using handler_t = std::function<void(std::uint32_t button, const app::terminal_user_t& user)>;

  terminal_user_dialog_t(app::i_ui_texts_t& texts, std::vector<app::terminal_user_t> users,
                         std::uint32_t error_type, const app::terminal_user_t& current,
                         handler_t handler, QWidget* parent = nullptr);

  bool list_layout() const { return list_layout_; }
  QLabel* error_label() const { return error_; }
  QComboBox* user_list() const { return combo_; }
  QRadioButton* console_choice() const { return console_; }
  QRadioButton* account_choice() const { return account_; }
  QLineEdit* account_field() const { return account_field_; }
  QPushButton* connect_button() const { return connect_; }
  QPushButton* cancel_button() const { return cancel_; }

  // The answer to `button` (6 connect, 1 cancel) as a press gives it.
  void press(std::uint32_t button);

 protected:
  // Escape and the window's close answer as Cancel: a sheet gone without
  // an answer would leave the session waiting for the choice.
  void reject() override { press(1); }

 private:
  void fill_list(const app::terminal_user_t& current);
  void choices_changed();

  app::i_ui_texts_t& texts_;
  std::vector<app::terminal_user_t> users_;
  handler_t handler_;
  bool list_layout_ = false;
  QLabel* error_;
  QComboBox* combo_ = nullptr;
  QRadioButton* console_ = nullptr;
  QRadioButton* account_ = nullptr;
  QLineEdit* account_field_ = nullptr;
  QPushButton* connect_;
  QPushButton* cancel_;
};

}  // namespace ui
