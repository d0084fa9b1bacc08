#include "ui/session/panel/session_dialog.h"

#include <QDesktopServices>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

// A speech bubble in the text colour; with a red dot while unread.
QIcon chat_icon(const QColor& ink, bool unread) {
  QPixmap picture(16, 16);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath bubble;
  bubble.addRoundedRect(QRectF(1.5, 2.5, 12, 8), 3, 3);
  bubble.moveTo(4, 10);
  bubble.lineTo(3.5, 14);
  bubble.lineTo(7.5, 10.5);
  painter.setPen(QPen(ink, 1.2));
  painter.drawPath(bubble);
  if (unread) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(251, 65, 55));
    painter.drawEllipse(QRectF(10, 0.5, 5.5, 5.5));
  }
  return QIcon(picture);
}

}  // namespace

session_dialog_t::session_dialog_t(app::i_ui_texts_t& texts, const dialog_request_t& request,
                                   dialog_handler_t handler, QWidget* parent)
    : QFrame(parent),
      request_(request),
      handler_(std::move(handler)),
      title_(new QLabel(request.title)),
      message_(new QLabel(request.message)),
      status_(new QLabel),
      progress_(new QProgressBar),
      right_(new QPushButton),
      left_(new QPushButton),
      first_left_(new QPushButton),
      close_(new QToolButton),
      help_(new QPushButton(QStringLiteral("?"))),
      chat_(new QPushButton(ui_text(texts, "tq.dlg.chat"))),
      fields_(new QWidget) {
  setObjectName(QString::fromLatin1(dialog_layout_name(request.type)));
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);
  setMinimumWidth(380);
  setMaximumWidth(520);
  auto* bar = new QFrame;
  bar->setFixedHeight(4);
  bar->setStyleSheet(QStringLiteral("background-color: rgb(246, 175, 68);"));
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  title_->setWordWrap(true);
  message_->setWordWrap(true);
  status_->setWordWrap(true);
  close_->setText(QStringLiteral("\u00d7"));
  close_->setAutoRaise(true);
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setMaximumHeight(8);

  auto* top = new QHBoxLayout;
  top->addWidget(title_, 1);
  top->addWidget(close_, 0, Qt::AlignTop);
  auto* row = new QHBoxLayout;
  row->addWidget(help_);
  row->addWidget(chat_);
  row->addStretch();
  row->addWidget(first_left_);
  row->addWidget(left_);
  row->addWidget(right_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 12);
  layout->addWidget(bar);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(16, 8, 16, 0);
  body->addLayout(top);
  body->addWidget(message_);
  body->addWidget(fields_);
  body->addWidget(progress_);
  body->addWidget(status_);
  body->addLayout(row);
  layout->addLayout(body);

  // The generic parts of every layout.
  first_left_->hide();
  close_->hide();
  help_->setVisible(request.type == dialog_status && request.help.isValid());
  status_->setVisible(request.type == dialog_status && !request.status.isEmpty());
  if (status_->isVisibleTo(this)) {
    status_->setText(format_ui_text(texts, "tq.dlg.closed.status_message", {request.status}));
  }
  progress_->setVisible(request.progress);
  chat_->setVisible(request.chat_button);
  chat_->setEnabled(request.chat_available);
  chat_->setToolTip(request.chat_tip);
  update_chat_button(false, false);
  if (request.buttons && request.buttons->size() == 1) left_->hide();

  build_fields(texts);
  place_buttons(texts);

  for (QPushButton* button : {right_, left_, first_left_}) {
    connect(button, &QPushButton::clicked, this,
            [this, button] { press(button->property("kind").toUInt()); });
  }
  connect(close_, &QToolButton::clicked, this, [this] {
    if (close_request) close_request(this);
  });
  connect(chat_, &QPushButton::clicked, this, [this] {
    if (chat_request) chat_request();
  });
  connect(help_, &QPushButton::clicked, this, [this] {
    if (help_request) {
      help_request(request_.help);
    } else {
      QDesktopServices::openUrl(request_.help);
    }
  });
}

void session_dialog_t::build_fields(app::i_ui_texts_t& texts) {
  auto* form = new QFormLayout(fields_);
  form->setContentsMargins(0, 4, 0, 4);
  const auto password_row = [&](const char* label_key) {
    password_ = new password_input_t;
    if (label_key) {
      password_label_ = new QLabel(ui_text(texts, label_key));
      form->addRow(password_label_, password_);
    } else {
      form->addRow(password_);
    }
    connect(password_->field(), &QLineEdit::returnPressed, this, [this] { return_pressed(); });
  };
  const auto user_row = [&]() {
    user_ = new QLineEdit;
    user_label_ = new QLabel(ui_text(texts, "tq.dlg.elevation.request.name"));
    form->addRow(user_label_, user_);
    connect(user_, &QLineEdit::returnPressed, this, [this] { return_pressed(); });
  };
  switch (request_.type) {
    case dialog_password:
      password_row(nullptr);
      remember_ = new QCheckBox(ui_text(texts, "tq.dlg.passwd.remember"));
      remember_->setEnabled(request_.support_tokens);
      remember_->setChecked(request_.support_tokens);
      form->addRow(remember_);
      break;
    case dialog_elevation:
      ask_ = new QRadioButton(ui_text(texts, "tq.dlg.elevation.request.auth_ask"));
      transmit_ = new QRadioButton(ui_text(texts, "tq.dlg.elevation.request.auth_now"));
      form->addRow(ask_);
      form->addRow(transmit_);
      user_row();
      password_row("tq.dlg.elevation.request.password");
      // The remote user is asked unless the credentials go now.
      ask_->setChecked(true);
      for (QRadioButton* choice : {ask_, transmit_}) {
        connect(choice, &QRadioButton::toggled, this, [this] { enable_transmit_fields(); });
      }
      connect(user_, &QLineEdit::textChanged, this, [this] { fields_changed(); });
      connect(password_->field(), &QLineEdit::textChanged, this, [this] { fields_changed(); });
      break;
    case dialog_two_factor:
      code_ = new QLineEdit;
      form->addRow(code_);
      connect(code_, &QLineEdit::returnPressed, this, [this] { return_pressed(); });
      break;
    case dialog_remote_restart:
      if (request_.restart_credentials) {
        user_row();
        password_row("tq.dlg.elevation.request.password");
        connect(user_, &QLineEdit::textChanged, this, [this] { fields_changed(); });
        connect(password_->field(), &QLineEdit::textChanged, this, [this] { fields_changed(); });
      } else {
        normal_ = new QRadioButton(ui_text(texts, "tq.dlg.restart.normal"));
        safe_mode_ = new QRadioButton(ui_text(texts, "tq.dlg.restart.safemode"));
        normal_->setChecked(true);
        form->addRow(normal_);
        form->addRow(safe_mode_);
      }
      form->addRow(new QLabel(ui_text(texts, request_.restart_credentials
                                                 ? "tq.dlg.elevation.request.auth_now"
                                                 : "tq.dlg.restart.message_text")));
      break;
    case dialog_comment:
      comment_ = new QPlainTextEdit;
      comment_->setPlaceholderText(ui_text(texts, "tq.dlg.closed.comment.hint"));
      comment_->setMaximumHeight(90);
      comment_box_ = new QCheckBox(ui_text(texts, "tq.cfg.ui.comment_session"));
      comment_box_->setChecked(request_.comment_asked);
      form->addRow(new QLabel(ui_text(texts, "tq.dlg.closed.comment.hint")));
      form->addRow(comment_);
      form->addRow(comment_box_);
      connect(comment_box_, &QCheckBox::toggled, this, [this](bool on) {
        if (comment_setting) comment_setting(on);
      });
      break;
    case dialog_open_sessions:
      sessions_ = new QListWidget;
      sessions_->setSelectionMode(QAbstractItemView::SingleSelection);
      sessions_->setMinimumHeight(100);
      form->addRow(sessions_);
      connect(sessions_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) selected_row_ = row;
      });
      break;
    default:
      break;
  }
  fields_->setVisible(form->rowCount() > 0);
}

void session_dialog_t::place_buttons(app::i_ui_texts_t& texts) {
  if (!request_.buttons) return;
  QPushButton* const places[] = {right_, left_, first_left_};
  const std::vector<std::uint32_t>& kinds = *request_.buttons;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const std::uint32_t kind = kinds[i];
    if (kind == button_none) {
      right_->hide();
      break;
    }
    if (i < 3) {
      places[i]->setText(ui_text(texts, dialog_button_key(kind)));
      places[i]->setProperty("kind", kind);
      if (i == 2) first_left_->show();
    }
    if (kind == button_close) close_->show();
  }
  // A place no kind reached shows nothing: it would answer for no kind.
  for (QPushButton* b : {right_, left_}) {
    if (!b->property("kind").isValid()) b->hide();
  }
  if (request_.type == dialog_elevation) enable_transmit_fields();
  right_->setDefault(request_.type == dialog_password);
}

QPushButton* session_dialog_t::button(std::uint32_t kind) const {
  for (QPushButton* b : {right_, left_, first_left_}) {
    if (!b->isHidden() && b->property("kind").isValid() && b->property("kind").toUInt() == kind) {
      return b;
    }
  }
  return nullptr;
}

void session_dialog_t::enable_transmit_fields() {
  const bool now = transmit_ != nullptr && transmit_->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(user_label_), static_cast<QWidget*>(user_),
                     static_cast<QWidget*>(password_label_), static_cast<QWidget*>(password_)}) {
    if (w) w->setEnabled(now);
  }
  right_->setEnabled(!now);
  if (now) fields_changed();
}

void session_dialog_t::fields_changed() {
  if (transmit_ != nullptr && !transmit_->isChecked()) return;
  right_->setEnabled(user_ && password_ && !user_->text().isEmpty() &&
                     !password_->text().isEmpty());
}

void session_dialog_t::return_pressed() {
  if (right_->isEnabled() && !right_->isHidden()) press(right_->property("kind").toUInt());
}

void session_dialog_t::update_chat_button(bool unread, bool focused) {
  if (unread && focused && chat_image_ != QLatin1String("chat_message")) return;
  const QString image = unread ? QStringLiteral("chat_message") : QStringLiteral("chat");
  if (image == chat_image_) return;
  chat_image_ = image;
  chat_->setIcon(chat_icon(palette().color(QPalette::ButtonText), unread));
  chat_->update();
}

void session_dialog_t::set_sessions(const QStringList& texts) {
  if (!sessions_) return;
  const int keep = selected_row_;
  sessions_->clear();
  sessions_->addItems(texts);
  if (keep >= 0 && keep < sessions_->count()) sessions_->setCurrentRow(keep);
}

void session_dialog_t::focus_first_field() {
  if (user_ && user_->isEnabled()) {
    user_->setFocus();
  } else if (password_) {
    password_->field()->setFocus();
  } else if (code_) {
    code_->setFocus();
  } else if (!close_->isHidden()) {
    right_->setFocus();
  }
}

void session_dialog_t::press(std::uint32_t kind) {
  // Ending one of the open sessions keeps the dialog and its handler.
  if (kind == button_kill_session) {
    if (kill_request) kill_request(sessions_ ? sessions_->currentRow() : -1);
    return;
  }
  // The comment goes before the answer, whatever the button.
  if (comment_ && handler_ && comment_request) comment_request(comment_->toPlainText());
  if (!handler_) {
    if (close_request) close_request(this);
    return;
  }
  dialog_answer_t answer;
  answer.button = kind;
  if (password_) answer.password = password_->text();
  if (user_) answer.text = user_->text();
  if (code_) answer.text = code_->text();
  answer.remember = remember_ && remember_->isChecked();
  answer.transmit_now = transmit_ && transmit_->isChecked();
  answer.credentials = request_.restart_credentials;
  answer.safe_mode = safe_mode_ && safe_mode_->isChecked();
  if (request_.type == dialog_password) {
    // What was typed leaves the field with the answer; a cancel hands no
    // text at all.
    if (kind != button_ok) answer.password.clear();
    password_->field()->clear();
  }
  // Once per dialog; the handler may build the next dialog, which deletes
  // this one later, never now.
  dialog_handler_t handler = std::move(handler_);
  handler_ = nullptr;
  handler(answer);
}

}  // namespace ui
