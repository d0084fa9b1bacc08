/*
 * Builds the dialogs of a session window and decides where they appear, what they replace and when
 * they go. Each set-up fills a request from the tables or its arguments, and all but the
 * terminal-user one pass it to build(), which makes the dialog, wires its callbacks and hands it
 * to show_nonmodal() or show_sheet(). build() reads the handler, presentation, chat flag, help and
 * result text from members, so a set-up must store what it needs before that call. A dialog leaves
 * through remove(), asked for by the dialog itself or by dismiss().
 */
#include "ui/session/panel/dialog_view.h"

#include <QGridLayout>
#include <QShowEvent>
#include <QVBoxLayout>

#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

// A sheet that only its buttons end: Escape and the window's close keep it
// up, for the session waits for a button.
class button_sheet_t final : public QDialog {
 public:
  using QDialog::QDialog;
  // QDialog sends both Escape and a close of the visible window through reject(), so an empty one
  // stops both. hide() does not pass through here, which is how remove() can still take the sheet
  // down.
  void reject() override {}
};

}  // namespace

dialog_view_t::dialog_view_t(app::i_ui_texts_t& texts, QWidget* parent)
    : QWidget(parent), texts_(texts) {
  // Rows and columns 0 and 2 share the spare space evenly, so a dialog put in cell (1, 1) stays
  // centred.
  auto* layout = new QGridLayout(this);
  layout->setRowStretch(0, 1);
  layout->setRowStretch(2, 1);
  layout->setColumnStretch(0, 1);
  layout->setColumnStretch(2, 1);
  refresh_.setInterval(1000);
  connect(&refresh_, &QTimer::timeout, this, [this] { refresh_open_sessions(); });
}

// The sheets have the window as parent, not this view, so they could outlive it and are deleted
// here. Dialogs in the page are children and go with the view. The listener stops first, so that
// no answer arrives during the teardown.
dialog_view_t::~dialog_view_t() {
  stop_open_sessions();
  if (sheet_) delete sheet_.data();
  if (terminal_) delete terminal_.data();
}

bool dialog_view_t::comment_allowed() {
  return hooks_.setting_on ? hooks_.setting_on("tq.ui.comment_session") : false;
}

// Nothing is dismissed first: a dialog already in the page stays beneath this one and shows again
// when this one is removed.
void dialog_view_t::setup_comment(dialog_handler_t handler) {
  non_modal_ = true;
  handler_ = std::move(handler);
  dialog_request_t request;
  request.title = tr_key("tq.dlg.closed.user_close.title");
  request.message = tr_key("tq.dlg.closed.comment.message");
  request.buttons = std::vector<std::uint32_t>{button_ok};
  request.type = dialog_comment;
  build(std::move(request), "tq.dlg.closed.user_close.title");
}

void dialog_view_t::start_open_sessions(session_dialog_t* dialog) {
  stop_open_sessions();
  sessions_dialog_ = dialog;
  dialog->kill_request = [this](int row) {
    // Only a row of the entries last shown names a session.
    if (row < 0 || static_cast<std::size_t>(row) >= session_ids_.size() || !requests_) return;
    // With ids {40, 41} row 1 closes session 41, while row 2 or -1 is dropped by the check above.
    requests_->close_open_session(session_ids_[static_cast<std::size_t>(row)]);
  };
  if (!requests_) return;
  listener_ = std::make_unique<open_sessions_listener_t>(
      texts_, *requests_,
      [this](const QStringList& rows, const std::vector<std::uint64_t>& ids) {
        if (!sessions_dialog_) return;
        // Ids and rows come from the same answer, so a row picked in the dialog indexes the id of
        // the session it shows.
        session_ids_ = ids;
        sessions_dialog_->set_sessions(rows);
      },
      [this] { refresh_open_sessions(); });
  refresh_.start();
}

void dialog_view_t::stop_open_sessions() {
  refresh_.stop();
  // The listener goes first: no answer reaches a dialog being removed.
  listener_.reset();
  session_ids_.clear();
  sessions_dialog_ = nullptr;
}

void dialog_view_t::refresh_open_sessions() {
  if (!listener_ || !sessions_dialog_ || !requests_) return;
  requests_->request_open_sessions();
}

QString dialog_view_t::tr_key(const char* key) const { return ui_text(texts_, key); }

void dialog_view_t::setup_error(std::int32_t kind, dialog_handler_t handler) {
  dismiss();
  handler_ = std::move(handler);
  chat_button_ = false;
  non_modal_ = false;
  // Kind 1 tells the handler before the table is asked, so the notice does not depend on a row.
  // The same handler then also serves the dialog's buttons.
  if (kind == 1 && handler_) {
    dialog_answer_t notice;
    notice.button = notice_out_of_memory;
    handler_(notice);
  }
  // A kind without a row shows nothing, yet one older dialog is already gone by now, as dismiss()
  // ran first.
  const std::optional<dialog_row_t> row = error_dialog_row(kind);
  if (!row) return;
  non_modal_ = row->non_modal;
  dialog_request_t request;
  request.title = tr_key(row->title_key);
  request.message = tr_key(row->message_key);
  request.buttons = row->buttons;
  request.type = dialog_plain;
  build(std::move(request), row->title_key);
}

void dialog_view_t::setup_raw_type(std::int32_t raw_type, const result_t& result,
                                   dialog_handler_t handler) {
  handler_ = std::move(handler);
  // A repeat of the last state and result builds nothing: type 9 with result 7 sent twice gives
  // one dialog. The new handler is stored even so, but the dialog on screen keeps the copy it was
  // built with. Other set-ups leave the remembered pair alone.
  if (raw_type == presented_code_ && result == presented_result_) return;
  dismiss();
  chat_button_ = false;
  non_modal_ = false;
  help_ = QUrl();
  raw_status_ = result_words(result);
  presented_code_ = raw_type;
  presented_result_ = result;
  if (raw_type == 6) {
    setup_disconnected(result);
    return;
  }
  const std::optional<dialog_row_t> row = raw_type_dialog_row(raw_type);
  if (!row) return;
  non_modal_ = row->non_modal;
  chat_button_ = row->chat_button;
  if (*row->help_key != '\0') help_ = ui_link(texts_, row->help_key);
  dialog_request_t request;
  request.title = tr_key(row->title_key);
  request.message = tr_key(row->message_key);
  request.buttons = row->buttons;
  request.progress = row->progress;
  request.type = dialog_status;
  build(std::move(request), row->title_key);
}

// Reached from setup_raw_type() or called alone, so it sets presentation, help and result text
// itself. The handler and the chat flag stay as the last set-up left them.
void dialog_view_t::setup_disconnected(const result_t& result) {
  non_modal_ = false;
  help_ = QUrl();
  raw_status_ = result_words(result);
  dialog_row_t row = session_end_dialog_row(result);
  const auto setting = [this](const char* key) {
    return hooks_.setting_on ? hooks_.setting_on(key) : false;
  };
  non_modal_ = row.non_modal;
  if (*row.help_key != '\0') help_ = ui_link(texts_, row.help_key);
  dialog_request_t request;
  request.progress = row.progress;
  request.type = row.type;
  if (row.needs_two_factor && !setting("tq.features.two_factor_auth")) {
    // Empty texts and the layout's buttons.
    build(std::move(request), "");
    return;
  }
  request.title = tr_key(row.title_key);
  request.message = row.message_takes_result
                        ? format_ui_text(texts_, row.message_key, {raw_status_})
                        : tr_key(row.message_key);
  if (!row.buttons.empty()) request.buttons = row.buttons;
  // The comment layout replaces the row's buttons as well, so it offers OK and Retry whatever the
  // row lists.
  if (row.comment && comment_allowed()) {
    request.type = dialog_comment;
    request.buttons = std::vector<std::uint32_t>{button_ok, button_retry};
  }
  if (row.force_close && force_close_hook()) force_close_hook()();
  build(std::move(request), row.title_key);
}

void dialog_view_t::setup_password(std::uint32_t flags, bool support_tokens, bool refused,
                                   dialog_handler_t handler) {
  dismiss();
  handler_ = std::move(handler);
  chat_button_ = true;
  non_modal_ = true;
  const password_message_t message = password_dialog_message(flags);
  dialog_request_t request;
  request.title = tr_key("tq.dlg.passwd.title");
  request.message = tr_key(message.key);
  // The remark goes below the message and the refusal above both, so a refused password with a
  // remark gives three parts, each on a new line.
  if (*message.remark != '\0') request.message += QStringLiteral("\n") + tr_key(message.remark);
  if (refused)
    request.message = tr_key("tq.dlg.passwd.refused") + QStringLiteral("\n") + request.message;
  request.buttons = std::vector<std::uint32_t>{button_ok, button_cancel};
  request.type = dialog_password;
  request.support_tokens = support_tokens;
  build(std::move(request), "tq.dlg.passwd.title");
}

void dialog_view_t::setup_two_factor(dialog_handler_t handler) {
  dismiss();
  non_modal_ = true;
  handler_ = std::move(handler);
  build_simple("tq.dlg.two_factor_auth.title", tr_key("tq.dlg.two_factor_auth.code"),
               {button_connect, button_cancel}, dialog_two_factor);
}

void dialog_view_t::setup_elevation(dialog_handler_t handler) {
  non_modal_ = true;
  handler_ = std::move(handler);
  dismiss();
  build_simple("tq.dlg.elevation.request.title", tr_key("tq.dlg.elevation.request.hint"),
               {button_ok, button_cancel}, dialog_elevation);
}

void dialog_view_t::setup_switch_sides(const QString& alias, dialog_handler_t handler) {
  non_modal_ = true;
  const QString name = alias.isEmpty() ? tr_key("tq.dlg.switch_sides.remote_user") : alias;
  handler_ = std::move(handler);
  // This dialog has the status layout, and build() hands help_ to that layout. Without the reset
  // the help link of an earlier state would show here.
  help_ = QUrl();
  build_simple("tq.dlg.switch_sides.title",
               format_ui_text(texts_, "tq.dlg.switch_sides.msg", {name}),
               {button_ok, button_cancel}, dialog_status);
}

void dialog_view_t::setup_remote_restart(const QString& address, bool credentials,
                                         dialog_handler_t handler) {
  handler_ = std::move(handler);
  non_modal_ = true;
  // No dismiss() here either, so the dialog goes on top of one already in the page. With
  // `credentials` it asks for a user and password in place of the restart mode.
  build_simple("tq.dlg.restart.title",
               format_ui_text(texts_, "tq.dlg.restart.warning_text", {address}),
               {button_ok, button_cancel}, dialog_remote_restart, credentials);
}

void dialog_view_t::setup_support_queue(const QString& text, dialog_handler_t handler) {
  non_modal_ = true;
  handler_ = std::move(handler);
  dismiss();
  build_simple("tq.dlg.session_queue.session_end.title",
               format_ui_text(texts_, "tq.dlg.session_queue.session_end.message", {text}),
               {button_no, button_yes}, dialog_support_queue);
}

void dialog_view_t::build_simple(const char* title_key, const QString& message,
                                 std::vector<std::uint32_t> buttons, std::uint32_t type,
                                 bool restart_credentials) {
  dialog_request_t request;
  request.title = tr_key(title_key);
  request.message = message;
  request.buttons = std::move(buttons);
  request.type = type;
  request.restart_credentials = restart_credentials;
  build(std::move(request), title_key);
}

void dialog_view_t::build(dialog_request_t request, const char* title_key) {
  // Without a chat to open the button would do nothing: it shows only
  // where the window has one.
  request.chat_button = chat_button_ && static_cast<bool>(show_chat_hook());
  if (request.chat_button && chat_available_hook()) {
    request.chat_available = chat_available_hook()(request.chat_tip);
  }
  // Only the status layout takes help and result text, so a link left over from an earlier state
  // does not turn up in a password or error dialog.
  if (request.type == dialog_status) {
    request.help = help_;
    request.status = raw_status_;
  }
  if (request.type == dialog_comment) request.comment_asked = comment_allowed();
  // A new build replaces the open-sessions dialog.
  stop_open_sessions();
  // Each dialog answers through a copy of the handler the set-up stored.
  auto* dialog = new session_dialog_t(texts_, request, handler_);
  if (request.type == dialog_comment) {
    // Copied now, so a comment is filed for the session the dialog was built for, even if
    // set_session_id() is called before it is sent.
    const std::uint64_t session = session_id_;
    dialog->comment_request = [this, session](const QString& comment) {
      // An empty comment sends nothing; the comment itself is never logged.
      if (comment.isEmpty() || !requests_) return;
      requests_->save_session_comment(session, base::string_t(comment.toUtf8().constData()));
    };
    dialog->comment_setting = [this](bool on) {
      if (hooks_.set_setting) hooks_.set_setting("tq.ui.comment_session", on);
    };
  }
  if (request.type == dialog_open_sessions) start_open_sessions(dialog);
  dialog->close_request = [this](session_dialog_t* d) { remove(d); };
  dialog->chat_request = [this] {
    if (show_chat_hook()) show_chat_hook()();
  };
  // Set before the shown hook runs, so current() already gives the new dialog there. The hook is
  // told even when the window is hidden and the dialog has to wait.
  current_ = dialog;
  if (hooks_.shown) hooks_.shown(dialog_layout_name(request.type), title_key);
  if (non_modal_) {
    show_nonmodal(dialog);
  } else {
    show_sheet(dialog);
  }
}

void dialog_view_t::show_nonmodal(session_dialog_t* dialog) {
  // setParent() hides a widget, so it must come before show(). The older dialogs are only hidden
  // and keep their place in shown_.
  dialog->setParent(this);
  for (const auto& older : shown_) {
    if (older) older->hide();
  }
  static_cast<QGridLayout*>(layout())->addWidget(dialog, 1, 1);
  shown_.emplace_back(dialog);
  // Shown with the page: a hidden window shows it when it shows itself.
  dialog->show();
  if (isVisible()) dialog->focus_first_field();
}

void dialog_view_t::show_sheet(session_dialog_t* dialog) {
  if (sheet_) {
    // One sheet at a time: the older goes.
    sheet_->hide();
    sheet_->deleteLater();
  }
  auto* sheet = new button_sheet_t(window(), Qt::Sheet);
  sheet->setWindowModality(Qt::WindowModal);
  sheet->setWindowTitle(dialog->request().title);
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(dialog);
  sheet_ = sheet;
  sheet->setAttribute(Qt::WA_DeleteOnClose, false);
  if (isVisible()) {
    sheet->show();
    dialog->focus_first_field();
  } else {
    sheet_waits_ = true;
  }
}

void dialog_view_t::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (sheet_waits_) {
    sheet_waits_ = false;
    if (sheet_) sheet_->show();
    if (terminal_) terminal_->show();
  }
  if (session_dialog_t* dialog = current()) dialog->focus_first_field();
}

// Takes down a dialog, be it in a sheet or in the page. The call can come from the dialog itself
// through close_request, so things are hidden at once but deleted with deleteLater(), which waits
// until that call has returned.
void dialog_view_t::remove(session_dialog_t* dialog) {
  if (dialog == sessions_dialog_) stop_open_sessions();
  if (sheet_ && dialog->window() == sheet_) {
    sheet_->hide();
    sheet_->deleteLater();
    sheet_ = nullptr;
    sheet_waits_ = false;
  } else {
    for (auto it = shown_.begin(); it != shown_.end(); ++it) {
      if (*it == dialog) {
        shown_.erase(it);
        break;
      }
    }
    dialog->hide();
    dialog->deleteLater();
    // With A below B in the page, removing B brings A back; removing A leaves B, which is already
    // visible.
    if (!shown_.empty() && shown_.back()) shown_.back()->show();
  }
  // An older dialog that comes back does not become current(): the pointer is just cleared.
  if (current_ == dialog) current_ = nullptr;
}

void dialog_view_t::setup_terminal_user(std::vector<app::terminal_user_t> users,
                                        std::uint32_t error_type,
                                        const app::terminal_user_t& current,
                                        terminal_user_dialog_t::handler_t handler) {
  non_modal_ = true;
  dismiss();
  // This sheet does not go through build(): it takes its handler directly, and neither handler_
  // nor current_ is set to it. The dismiss() above takes an older terminal sheet before anything
  // else, so terminal_ is free to be set.
  auto* sheet = new terminal_user_dialog_t(texts_, std::move(users), error_type, current,
                                           std::move(handler), window());
  terminal_ = sheet;
  if (hooks_.shown) hooks_.shown("TQSessionTerminalDialogViewController", "tq.dlg.terminal.title");
  if (isVisible()) {
    sheet->show();
  } else {
    sheet_waits_ = true;
  }
}

void dialog_view_t::dismiss() {
  // The terminal-user sheet and then a dialog's sheet first, as they cover
  // the page; then the oldest in the page.
  if (terminal_) {
    terminal_->hide();
    terminal_->deleteLater();
    terminal_ = nullptr;
    return;
  }
  if (sheet_) {
    // The sheet goes by way of the dialog it holds, so that remove() also ends an open-sessions
    // list and clears current_.
    if (session_dialog_t* d = sheet_->findChild<session_dialog_t*>()) {
      remove(d);
      return;
    }
  }
  while (!shown_.empty() && !shown_.front()) shown_.pop_front();
  if (!shown_.empty()) remove(shown_.front());
}

void dialog_view_t::dismiss_all() {
  // Each pass removes one dialog at most, and the limit of 64 ends the loop even if a pass takes
  // nothing away.
  for (int i = 0; i < 64 && (terminal_ || sheet_ || !shown_.empty()); ++i) dismiss();
}

session_dialog_t* dialog_view_t::current() const { return current_.data(); }

void dialog_view_t::update_chat_button(bool unread, bool focused) {
  if (current_) current_->update_chat_button(unread, focused);
}

// Sheets that still wait and page dialogs hidden under the newest one count too, not only what is
// visible.
std::size_t dialog_view_t::shown_count() const {
  std::size_t count = (sheet_ ? 1 : 0) + (terminal_ ? 1 : 0);
  for (const auto& d : shown_) {
    if (d) ++count;
  }
  return count;
}

QString dialog_view_t::text() const {
  session_dialog_t* dialog = current();
  if (!dialog) return {};
  return dialog->title_label()->text() + QStringLiteral("\n") + dialog->message_label()->text();
}

QPushButton* dialog_view_t::button(std::uint32_t kind) const {
  session_dialog_t* dialog = current();
  return dialog ? dialog->button(kind) : nullptr;
}

QLineEdit* dialog_view_t::field() const {
  session_dialog_t* dialog = current();
  if (!dialog) return nullptr;
  if (dialog->password_input()) return dialog->password_input()->field();
  return dialog->code_field();
}

QCheckBox* dialog_view_t::remember_box() const {
  session_dialog_t* dialog = current();
  return dialog ? dialog->remember_box() : nullptr;
}

}  // namespace ui
