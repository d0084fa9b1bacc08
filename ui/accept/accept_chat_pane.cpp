/*
 * Reads one connection's chat into the table and sends what the local user types through that
 * connection's acceptor. The pane keeps no chat of its own: a sent message ends in
 * scroll_to_last_message, which goes back through set_connection to read the acceptor's messages
 * again. previous_ holds the last accepted text and is what a refused edit falls back to.
 */
#include "ui/accept/accept_chat_pane.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "base/logging/logger.h"
#include "ui/widgets/ui_text.h"

namespace ui {

accept_chat_pane_t::accept_chat_pane_t(app::i_ui_texts_t& texts, i_accept_window_ops_t& window,
                                       QWidget* parent)
    : QWidget(parent), window_(window) {
  table_ = new chat_table_t(164, this);
  field_ = new QLineEdit(this);
  field_->setPlaceholderText(ui_text(texts, "tq.accept.chat.edit"));
  send_ = new QPushButton(QStringLiteral("\u27A4"), this);
  // textEdited, unlike textChanged, is not emitted by setText, so putting previous_ back in
  // text_changed does not call it again.
  QObject::connect(field_, &QLineEdit::textEdited, this,
                   [this](const QString& text) { text_changed(text); });
  lay_out_chat_pane(this, table_, field_, send_, [this] { send_message(); });
  setMinimumWidth(240);
}

void accept_chat_pane_t::set_connection(remote_connection_t* connection) {
  // Compared before connection_ is overwritten; false when scroll_to_last_message passes the same
  // connection just to read it anew.
  const bool other = connection != connection_;
  connection_ = connection;
  std::vector<chat_line_t> lines;
  if (connection != nullptr) lines = chat_lines_of(connection->acceptor().chat_messages());
  table_->set_lines(std::move(lines), other);
}

void accept_chat_pane_t::scroll_to_last_message() {
  set_connection(connection_);
  table_->scroll_to_end();
  std::string summary = chat_summary(*table_);
  if (summary != summary_logged_) {
    summary_logged_ = std::move(summary);
    base::logger_t("accept").info("The accept window's chat shows %s", summary_logged_.c_str());
  }
}

void accept_chat_pane_t::text_changed(const QString& text) {
  if (window_.remote_event()) {
    field_->setText(previous_);
    return;
  }
  previous_ = text;
}

void accept_chat_pane_t::send_message() {
  if (window_.remote_event()) return;
  const QString text = field_->text();
  if (!text.isEmpty() && connection_ != nullptr && connection_->acceptor().session() != nullptr) {
    connection_->acceptor().send_chat_message(base::string_t(text.toUtf8().constData()));
    scroll_to_last_message();
  }
  field_->clear();
  // Clearing the field emits no textEdited, so without this a refused edit would bring the sent
  // text back.
  previous_.clear();
}

}  // namespace ui
