#pragma once
// The dialog page of a session window: a text, optionally an entry field
// (a password or code) with a "remember" box, and a row of buttons. A
// button press hands its kind, the field's text and the box to the handler
// of the dialog on show; showing another dialog replaces the handler.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "config/i18n/translation_source.h"

namespace ui {

// The kinds of the session dialogs' buttons; a button's kind is what its
// handler receives.
enum dialog_button_t : std::uint32_t {
  button_ok = 0,
  button_cancel = 1,
  button_retry = 2,
  button_reconnect = 3,
  button_wake = 4,
  button_connect = 6,
  button_close = 10,
};

struct dialog_answer_t {
  std::uint32_t button = 0;
  QString text;
  bool remember = false;
};

struct dialog_spec_t {
  // The text shown: the translation of `text_key` and, when not empty,
  // `detail` on a line below.
  const char* text_key = "";
  QString detail;
  enum field_t : std::uint8_t { no_field, password_field, code_field } field = no_field;
  bool remember = false;
  std::vector<std::uint32_t> buttons;
};

class dialog_view_t : public QWidget {
 public:
  explicit dialog_view_t(app::i_ui_texts_t& texts, QWidget* parent = nullptr);

  void show_dialog(const dialog_spec_t& spec, std::function<void(const dialog_answer_t&)> handler);
  // What is shown (tests and pictures).
  QString text() const { return text_->text(); }
  QLineEdit* field() { return field_; }
  QCheckBox* remember_box() { return remember_; }
  QPushButton* button(std::uint32_t kind) const;
  std::size_t button_count() const { return buttons_.size(); }

 private:
  void press(std::uint32_t kind);

  app::i_ui_texts_t& texts_;
  QLabel* text_;
  QLineEdit* field_;
  QCheckBox* remember_;
  QWidget* button_row_;
  std::vector<std::pair<std::uint32_t, QPushButton*>> buttons_;
  std::function<void(const dialog_answer_t&)> handler_;
};

// The translation key of a button kind's text.
const char* dialog_button_key(std::uint32_t kind);

}  // namespace ui
