#pragma once
// What the shell does with a link or file from outside (a second start of
// the program, the desktop's handler): a session is asked about first,
// naming the address and the kind of session, and opened only on yes; a
// support-queue link starts only that mode; anything else is ignored.
// Also the window the tray's "new connection" opens, where the user types
// an address. Main thread only.

#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

#include "config/i18n/translation_source.h"

namespace ui {

struct open_prompt_hooks_t {
  // A "korvane://account/..." link, the end of a web login; true when an
  // account page was waiting for it.
  std::function<bool(const std::string& link)> account_link;
  // Opens the session the user said yes to.
  std::function<void(const QString& address, int session_type)> connect;
  // Starts the program again with these arguments (the support-queue mode).
  std::function<void(const QStringList& arguments)> start_mode;
  // The build lets this program open sessions at all.
  bool outgoing_allowed = true;
};

// The translation key naming a session type: desktop, files or tunnel.
const char* session_type_key(int session_type);

class open_prompt_t {
 public:
  open_prompt_t(app::i_ui_texts_t& texts, open_prompt_hooks_t hooks);
  ~open_prompt_t();

  // A link ("scheme://...", "file://...") or a path. False when ignored.
  bool open(const std::string& text);
  // The question shown now; null when none is.
  QMessageBox* question() const { return question_.get(); }

 private:
  void ask(const QString& address, int session_type);

  app::i_ui_texts_t& texts_;
  open_prompt_hooks_t hooks_;
  std::unique_ptr<QMessageBox> question_;
};

// The tray's new connection: an address field and a connect button, which
// takes only what can be an address.
class new_connection_window_t : public QDialog {
 public:
  new_connection_window_t(app::i_ui_texts_t& texts,
                          std::function<void(const QString& address)> connect);

  QLineEdit* address() const { return address_; }
  QPushButton* connect_button() const { return connect_; }

 private:
  void take();

  std::function<void(const QString& address)> connect_to_;
  QLineEdit* address_ = nullptr;
  QPushButton* connect_ = nullptr;
};

}  // namespace ui
