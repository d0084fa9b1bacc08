/*
 * Builds the dialog around a form, a hidden result area and a busy bar, and takes one request at a
 * time through them. Pressing the create button runs validate_form, locks the inputs and hands the
 * field values to env_.model together with bridge_. The answer comes back through that bridge to
 * on_response, which fills the result area and unlocks the form, so the same sheet can send again.
 * A send that returns 0 goes straight to on_response, so both routes end in the same place.
 */
#include "ui/accept/queue/create_sheet.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/main/image_helpers.h"

namespace ui {

namespace {

constexpr std::uint32_t op_create_request = 6;
// Passed through to the service as the create command's value.
constexpr std::uint32_t create_value = 1000;

base::string_t utf8(const QString& text) { return base::string_t(text.toUtf8().constData()); }

QLabel* error_label(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setStyleSheet(QStringLiteral("color: #c0392b"));
  return label;
}

}  // namespace

create_sheet_t::create_sheet_t(sq_env_t env, QWidget* parent)
    : QDialog(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("sq_create_sheet"));
  bridge_ = std::make_unique<sq_reply_bridge_t>(
      this, [this](const app::session_queue_reply_packet_t& reply) {
        // The handler acts on create replies alone; a reply of another kind leaves the form as it
        // is.
        if (reply.kind != op_create_request) return;
        const bool success = reply.result == app::sq_success;
        // The link is read from a successful reply and is empty otherwise. A reply of
        // sq_invalid_email, for example, becomes on_response(false, "", true), which shows the
        // general error and also marks the e-mail field.
        on_response(success,
                    success ? QString::fromUtf8(reply.request.acceptLink.c_str()) : QString(),
                    reply.result == app::sq_invalid_email);
      });
  setWindowTitle(env_.text("tq.dlg.session_queue.create_request.title"));
  auto* title = new QLabel(env_.text("tq.dlg.session_queue.create_request.title"), this);
  QFont big = title->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.3);
  title->setFont(big);
  name_ = new QLineEdit(this);
  name_->setObjectName(QStringLiteral("name"));
  name_error_ = error_label(this, "name_error");
  email_ = new QLineEdit(this);
  email_->setObjectName(QStringLiteral("email"));
  email_error_ = error_label(this, "email_error");
  send_link_ = new QCheckBox(env_.text("tq.dlg.session_queue.create_request.send_link"), this);
  send_link_->setObjectName(QStringLiteral("send_link"));
  comment_ = new QPlainTextEdit(this);
  comment_->setObjectName(QStringLiteral("comment"));
  comment_->setMaximumHeight(80);
  auto* form = new QFormLayout;
  form->addRow(env_.text("tq.dlg.session_queue.create_request.name_recipient"), name_);
  form->addRow(QString(), name_error_);
  form->addRow(env_.text("tq.dlg.session_queue.create_request.email"), email_);
  form->addRow(QString(), email_error_);
  form->addRow(QString(), send_link_);
  form->addRow(env_.text("tq.dlg.session_queue.create_request.notes"), comment_);

  result_ = new QWidget(this);
  result_->setObjectName(QStringLiteral("result"));
  status_ = new QLabel(result_);
  status_->setObjectName(QStringLiteral("status"));
  link_ = new QLineEdit(result_);
  link_->setObjectName(QStringLiteral("link"));
  link_->setReadOnly(true);
  auto* copy = new QPushButton(env_.text("tq.dlg.session_queue.create_request.copy_link"), result_);
  copy->setObjectName(QStringLiteral("copy_link"));
  connect(copy, &QPushButton::clicked, this, [this] { copy_link(); });
  auto* result_layout = new QVBoxLayout(result_);
  result_layout->setContentsMargins(0, 0, 0, 0);
  result_layout->addWidget(status_);
  auto* link_row = new QHBoxLayout;
  link_row->addWidget(link_, 1);
  link_row->addWidget(copy);
  result_layout->addLayout(link_row);
  // Stays hidden until the first on_response. Nothing in this code hides it again, so the last
  // answer remains on view while the next one is pending.
  result_->setVisible(false);

  progress_ = new QProgressBar(this);
  // Equal minimum and maximum make Qt show a busy indicator without a percentage, as the waiting
  // time is not known.
  progress_->setRange(0, 0);
  progress_->setVisible(false);
  auto* buttons = new QDialogButtonBox(this);
  // The box's accepted signal is not connected, so a click here sends the request and leaves the
  // sheet open to show the link. The cancel button is the one wired to reject.
  request_ = buttons->addButton(env_.text("tq.dlg.session_queue.create_request.create"),
                                QDialogButtonBox::AcceptRole);
  request_->setObjectName(QStringLiteral("request"));
  QPushButton* cancel = buttons->addButton(env_.text("tq.dlg.session_queue.create_request.cancel"),
                                           QDialogButtonBox::RejectRole);
  connect(request_, &QPushButton::clicked, this, [this] { create_request(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title);
  layout->addLayout(form);
  layout->addWidget(result_);
  layout->addWidget(progress_);
  layout->addWidget(buttons);
}

// create_request gave the model a raw pointer to the bridge. It is withdrawn here, while bridge_
// is still alive, because members are destroyed only after this body has run.
create_sheet_t::~create_sheet_t() { env_.model->cancel_replies(bridge_.get()); }

bool create_sheet_t::validate_form() {
  // Both fields every time, so that both error lines are current.
  bool valid = true;
  // A name made of spaces alone trims to empty and is refused, so it counts the same as no name.
  if (name_->text().trimmed().isEmpty()) {
    name_error_->setText(
        env_.text("tq.dlg.session_queue.create_request.invalid_name_recipient_field"));
    valid = false;
  } else {
    name_error_->clear();
  }
  // The e-mail is optional: an empty field passes without reaching valid_email, and so does one
  // that holds only spaces.
  const QString mail = email_->text().trimmed();
  if (mail.isEmpty() || valid_email(mail.toStdString())) {
    email_error_->clear();
  } else {
    email_error_->setText(env_.text("tq.dlg.session_queue.create_request.invalid_email_field"));
    valid = false;
  }
  return valid;
}

void create_sheet_t::set_inputs_enabled(bool enabled) {
  // Disabling request_ prevents a second send while one is pending. The cancel button is not in
  // the list, so the sheet can still be closed during the wait.
  for (QWidget* input :
       std::initializer_list<QWidget*>{request_, name_, email_, send_link_, comment_})
    input->setEnabled(enabled);
}

// Locks the form before calling the model, because on_response is what unlocks it. If the lock
// came after the call, an answer delivered during the call would be followed by the lock, and the
// form would stay disabled.
void create_sheet_t::create_request() {
  if (!validate_form()) return;
  progress_->setVisible(true);
  set_inputs_enabled(false);
  const std::uint32_t sent =
      env_.model->create_request(utf8(name_->text().trimmed()), utf8(email_->text().trimmed()),
                                 send_link_->checkState() != Qt::Unchecked, 0, true,
                                 utf8(comment_->toPlainText()), create_value, bridge_.get());
  // Nothing went (no link to the service): the form stays usable.
  if (sent == 0) on_response(false, QString(), false);
}

void create_sheet_t::copy_link() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(link_->text());
}

// Last step of each attempt, whether it succeeded, was refused or was never sent. It must always
// end by hiding the bar and enabling the inputs, since create_request leaves both to it.
void create_sheet_t::on_response(bool success, const QString& link, bool invalid_email) {
  result_->setVisible(true);
  if (success) {
    request_->setText(env_.text("tq.dlg.session_queue.create_request.create_another"));
    status_->setText(env_.text("tq.dlg.session_queue.create_request.created_link"));
  } else {
    status_->setText(env_.text("tq.dlg.session_queue.create_request.error_request"));
  }
  // Comes on top of the general error in status_. The text stays until validate_form next runs and
  // finds the field empty or valid.
  if (invalid_email)
    email_error_->setText(env_.text("tq.dlg.session_queue.create_request.invalid_email_field"));
  // A failed attempt passes an empty link, so the link of an earlier request does not remain
  // beside the error message.
  link_->setText(link);
  progress_->setVisible(false);
  set_inputs_enabled(true);
}

}  // namespace ui
