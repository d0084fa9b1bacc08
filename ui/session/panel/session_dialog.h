#pragma once
// One session dialog, built by the dialog host for one request: a title, a
// message, optional progress, status line, help, chat and close buttons, the
// fields of its type, and up to three buttons showing button kinds (right,
// left, first-left). A press hands the kind and the values read at that
// moment to the dialog's handler, once: the handler is gone afterwards, and
// a later press closes the dialog instead.

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "config/i18n/translation_source.h"
#include "ui/session/panel/dialog_tables.h"
#include "ui/widgets/password_input.h"

namespace ui {

struct dialog_answer_t {
  std::uint32_t button = 0;
  // The password field's text (password, elevation and restart dialogs).
  QString password;
  // The user name (elevation and restart) or the code (two-factor).
  QString text;
  bool remember = false;
  bool transmit_now = false;
  bool credentials = false;
  bool safe_mode = false;
};

using dialog_handler_t = std::function<void(const dialog_answer_t&)>;

struct dialog_request_t {
  QString title;
  QString message;
  bool progress = false;
  // None: the layout's own buttons.
  std::optional<std::vector<std::uint32_t>> buttons;
  std::uint32_t type = dialog_status;
  bool chat_button = false;
  // Enabled state and tool tip of the chat button.
  bool chat_available = true;
  QString chat_tip;
  // Status layout: the help link (shows the help button) and the text of
  // the status line.
  QUrl help;
  QString status;
  // Password layout.
  bool support_tokens = false;
  // Remote restart layout: credentials are asked for.
  bool restart_credentials = false;
  // Comment layout: the state of its checkbox.
  bool comment_asked = false;
};

class session_dialog_t : public QFrame {
 public:
  session_dialog_t(app::i_ui_texts_t& texts, const dialog_request_t& request,
                   dialog_handler_t handler, QWidget* parent = nullptr);

  // Tests and pictures.
  const dialog_request_t& request() const { return request_; }
  QLabel* title_label() const { return title_; }
  QLabel* message_label() const { return message_; }
  QLabel* status_label() const { return status_; }
  QProgressBar* progress() const { return progress_; }
  QPushButton* right_button() const { return right_; }
  QPushButton* left_button() const { return left_; }
  QPushButton* first_left_button() const { return first_left_; }
  QToolButton* close_button() const { return close_; }
  QPushButton* help_button() const { return help_; }
  QPushButton* chat_button() const { return chat_; }
  // The chat button's picture: "chat_message" while a message is unread,
  // but a focused window leaves a "chat" picture as it is; "chat" once
  // nothing is unread.
  void update_chat_button(bool unread, bool focused);
  QString chat_image() const { return chat_image_; }
  // The button showing `kind`, null when none does.
  QPushButton* button(std::uint32_t kind) const;
  password_input_t* password_input() const { return password_; }
  QLineEdit* user_field() const { return user_; }
  QLineEdit* code_field() const { return code_; }
  QCheckBox* remember_box() const { return remember_; }
  QRadioButton* ask_choice() const { return ask_; }
  QRadioButton* transmit_choice() const { return transmit_; }
  QRadioButton* normal_restart() const { return normal_; }
  QRadioButton* safe_mode_restart() const { return safe_mode_; }
  QPlainTextEdit* comment_edit() const { return comment_; }
  QCheckBox* comment_box() const { return comment_box_; }
  QListWidget* sessions_list() const { return sessions_; }
  // Open sessions: the rows shown, the selection kept across reloads.
  void set_sessions(const QStringList& texts);
  int selected_row() const { return selected_row_; }
  bool has_handler() const { return static_cast<bool>(handler_); }

  // The answer to `kind` as a press would give it.
  void press(std::uint32_t kind);
  // Where the focus goes when the dialog shows.
  void focus_first_field();

  // Asked by a press without a handler: the host removes the dialog.
  std::function<void(session_dialog_t*)> close_request;
  // Asked by the chat and help buttons.
  std::function<void()> chat_request;
  // Asked by the help button with the dialog's help link; unset, the
  // desktop opens the link.
  std::function<void(const QUrl& link)> help_request;
  // Asked by the kill-session button with the selected row (-1: none).
  std::function<void(int row)> kill_request;
  // Comment layout: asked before the handler with the comment as typed,
  // and when its checkbox is switched.
  std::function<void(const QString& comment)> comment_request;
  std::function<void(bool on)> comment_setting;

 private:
  void build_fields(app::i_ui_texts_t& texts);
  void place_buttons(app::i_ui_texts_t& texts);
  void enable_transmit_fields();
  void fields_changed();
  void return_pressed();

  dialog_request_t request_;
  dialog_handler_t handler_;
  QLabel* title_;
  QLabel* message_;
  QLabel* status_;
  QProgressBar* progress_;
  QPushButton* right_;
  QPushButton* left_;
  QPushButton* first_left_;
  QToolButton* close_;
  QPushButton* help_;
  QPushButton* chat_;
  QString chat_image_;
  QWidget* fields_;
  password_input_t* password_ = nullptr;
  QLabel* user_label_ = nullptr;
  QLabel* password_label_ = nullptr;
  QLineEdit* user_ = nullptr;
  QLineEdit* code_ = nullptr;
  QCheckBox* remember_ = nullptr;
  QRadioButton* ask_ = nullptr;
  QRadioButton* transmit_ = nullptr;
  QRadioButton* normal_ = nullptr;
  QRadioButton* safe_mode_ = nullptr;
  QPlainTextEdit* comment_ = nullptr;
  QCheckBox* comment_box_ = nullptr;
  QListWidget* sessions_ = nullptr;
  int selected_row_ = -1;
};

}  // namespace ui
