#pragma once
// The dialog page of a session window, host of its dialogs. Each set-up
// builds a new dialog from the tables (texts, buttons, layout type) and
// shows it centred in the page, or as a window-modal sheet over the window.
// The page keeps the handler, presentation and help of the last set-up, as
// later set-ups that name none of them reuse them. A dialog asked for while
// the window is hidden shows when the window does; leaving the dialog mode
// removes the dialogs, hiding the window does not.

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error/result.h"
#include "config/i18n/translation_source.h"
#include "ui/session/panel/dialog_tables.h"
#include "ui/session/panel/open_sessions_listener.h"
#include "ui/session/panel/session_dialog.h"
#include "ui/session/panel/session_requests.h"
#include "ui/session/panel/terminal_user_dialog.h"

namespace ui {

struct dialog_hooks_t {
  // A boolean setting ("tq.ui.comment_session", "tq.features.two_factor_auth");
  // missing reads false.
  std::function<bool(const char* key)> setting_on;
  // A played file cannot be shown: the window leaves the session.
  std::function<void()> force_close;
  // Told of every dialog shown: its layout and title key.
  std::function<void(const std::string& layout, const std::string& title_key)> shown;
  // Whether chat can be opened now, and the chat button's tool tip.
  std::function<bool(QString& tip)> chat_available;
  std::function<void()> show_chat;
  // Writes a boolean setting to the user's "user.conf".
  std::function<void(const char* key, bool value)> set_setting;
};

class dialog_view_t : public QWidget {
 public:
  explicit dialog_view_t(app::i_ui_texts_t& texts, QWidget* parent = nullptr);
  ~dialog_view_t() override;

  void set_hooks(dialog_hooks_t hooks) { hooks_ = std::move(hooks); }
  // What the window that holds the view does for every session it shows:
  // its chat (the chat button of the waiting and password dialogs) and its
  // way back to the connection panel (a played file that cannot be shown).
  // A session's own hooks come first.
  struct window_hooks_t {
    std::function<bool(QString& tip)> chat_available;
    std::function<void()> show_chat;
    std::function<void()> force_close;
  };
  void set_window_hooks(window_hooks_t hooks) { window_hooks_ = std::move(hooks); }
  // The frontend's requests for comments and open sessions; null: none
  // are sent and the open-sessions list stays empty.
  void set_requests(i_session_requests_t* requests) { requests_ = requests; }
  // The session a comment is filed for.
  void set_session_id(std::uint64_t id) { session_id_ = id; }

  // An error of a running session (kinds 1-17).
  void setup_error(std::int32_t kind, dialog_handler_t handler);
  // A connection state (raw types 1-9); 6 is the session's end with
  // `result`. The state and result shown last are not shown again.
  void setup_raw_type(std::int32_t raw_type, const result_t& result, dialog_handler_t handler);
  // The end of a session or attempt, answered through the stored handler.
  void setup_disconnected(const result_t& result);
  // `refused`: the session asks again after a password was sent.
  void setup_password(std::uint32_t flags, bool support_tokens, bool refused,
                      dialog_handler_t handler);
  void setup_two_factor(dialog_handler_t handler);
  void setup_elevation(dialog_handler_t handler);
  void setup_switch_sides(const QString& alias, dialog_handler_t handler);
  void setup_remote_restart(const QString& address, bool credentials, dialog_handler_t handler);
  void setup_support_queue(const QString& request, dialog_handler_t handler);
  // The remote user session to work with, as a sheet of its own.
  void setup_terminal_user(std::vector<app::terminal_user_t> users, std::uint32_t error_type,
                           const app::terminal_user_t& current,
                           terminal_user_dialog_t::handler_t handler);
  QDialog* terminal_sheet() const { return terminal_; }
  // The comment asked for after the local user closed a session.
  void setup_comment(dialog_handler_t handler);
  // Whether comments are asked for.
  bool comment_allowed();

  // The open-sessions list's refresh, once a second while it shows (tests
  // move it by hand).
  void refresh_open_sessions();
  bool open_sessions_listening() const { return static_cast<bool>(listener_); }

  // Removes the oldest dialog shown; nothing when none is.
  void dismiss();
  void dismiss_all();
  // Drops the stored handler, so no later press reaches it.
  void forget_handler() { handler_ = nullptr; }

  // The dialog built last, while it is shown; null otherwise.
  session_dialog_t* current() const;
  // Whether the current dialog is a sheet, and the sheet.
  QDialog* sheet() const { return sheet_; }
  std::size_t shown_count() const;

  // What the current dialog shows (tests and pictures): title and message
  // on two lines, its button of a kind, its entry field.
  QString text() const;
  QPushButton* button(std::uint32_t kind) const;
  QLineEdit* field() const;
  QCheckBox* remember_box() const;

  // An unread chat message and whether the window has the focus, for the
  // current dialog's chat button.
  void update_chat_button(bool unread, bool focused);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  const std::function<void()>& show_chat_hook() const {
    return hooks_.show_chat ? hooks_.show_chat : window_hooks_.show_chat;
  }
  const std::function<bool(QString&)>& chat_available_hook() const {
    return hooks_.chat_available ? hooks_.chat_available : window_hooks_.chat_available;
  }
  const std::function<void()>& force_close_hook() const {
    return hooks_.force_close ? hooks_.force_close : window_hooks_.force_close;
  }
  void build(dialog_request_t request, const char* title_key);
  void build_simple(const char* title_key, const QString& message,
                    std::vector<std::uint32_t> buttons, std::uint32_t type,
                    bool restart_credentials = false);
  void show_nonmodal(session_dialog_t* dialog);
  void show_sheet(session_dialog_t* dialog);
  void remove(session_dialog_t* dialog);
  QString tr_key(const char* key) const;
  void start_open_sessions(session_dialog_t* dialog);
  void stop_open_sessions();

  app::i_ui_texts_t& texts_;
  dialog_hooks_t hooks_;
  window_hooks_t window_hooks_;
  // What the next build takes from the last set-up.
  dialog_handler_t handler_;
  bool non_modal_ = false;
  bool chat_button_ = false;
  QUrl help_;
  QString raw_status_;
  std::int32_t presented_code_ = 0;
  result_t presented_result_;
  // The shown non-modal dialogs, oldest first; the newest is on top.
  std::deque<QPointer<session_dialog_t>> shown_;
  QPointer<QDialog> sheet_;
  QPointer<terminal_user_dialog_t> terminal_;
  QPointer<session_dialog_t> current_;
  // A sheet built while the window was hidden.
  bool sheet_waits_ = false;
  i_session_requests_t* requests_ = nullptr;
  std::uint64_t session_id_ = 0;
  // The open-sessions dialog's listener, refresh and the ids of its rows.
  QPointer<session_dialog_t> sessions_dialog_;
  std::unique_ptr<open_sessions_listener_t> listener_;
  QTimer refresh_;
  std::vector<std::uint64_t> session_ids_;
};

}  // namespace ui
