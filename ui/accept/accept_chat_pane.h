#pragma once
// The accept window's chat pane: the shown connection's chat, read straight
// from its acceptor, and a field to answer in. Typing a peer injected is
// undone and sending does nothing while the event is the peer's.

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <string>

#include "config/i18n/translation_source.h"
#include "ui/accept/accept_window_ops.h"
#include "ui/accept/chat_table.h"
#include "ui/accept/remote_connection.h"

namespace ui {

class accept_chat_pane_t : public QWidget, public i_secured_input_t {
 public:
  accept_chat_pane_t(app::i_ui_texts_t& texts, i_accept_window_ops_t& window,
                     QWidget* parent = nullptr);

  void set_connection(remote_connection_t* connection);
  remote_connection_t* connection() const { return connection_; }
  // Reads the chat anew and shows its end.
  void scroll_to_last_message();
  void send_message();

  std::vector<QWidget*> secure_controls() const override { return {field_, send_}; }
  QLineEdit* field() const { return field_; }
  QPushButton* send_button() const { return send_; }
  chat_table_t* table() const { return table_; }

 private:
  void text_changed(const QString& text);

  i_accept_window_ops_t& window_;
  remote_connection_t* connection_ = nullptr;
  chat_table_t* table_;
  QLineEdit* field_;
  QPushButton* send_;
  QString previous_;  // the last text the local user typed
  std::string summary_logged_;
};

}  // namespace ui
