#include "ui/accept/queue/request_sheet.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QVBoxLayout>
#include <QWindow>
#include <utility>

#include "app/frontend/open_request.h"
#include "base/logging/logger.h"
#include "ui/main/image_helpers.h"

namespace ui {

namespace {

constexpr std::uint32_t op_request_support = 5;

base::string_t utf8(const QString& text) { return base::string_t(text.toUtf8().constData()); }

base::logger_t& logger() {
  static base::logger_t log("support_queue");
  return log;
}

}  // namespace

request_sheet_t::request_sheet_t(sq_env_t env,
                                 std::function<void(const QStringList& arguments)> start_accept,
                                 QWidget* parent)
    : QDialog(parent), env_(std::move(env)), start_accept_(std::move(start_accept)) {
  setObjectName(QStringLiteral("sq_request_sheet"));
  bridge_ = std::make_unique<sq_reply_bridge_t>(
      this, [this](const app::session_queue_reply_packet_t& reply) { on_reply(reply); });
  setWindowTitle(env_.text("tq.dlg.session_queue.request_support.title"));
  auto* title = new QLabel(env_.text("tq.dlg.session_queue.request_support.title"), this);
  title->setObjectName(QStringLiteral("title"));
  QFont big = title->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.3);
  title->setFont(big);
  email_ = new QLineEdit(this);
  email_->setObjectName(QStringLiteral("email"));
  email_error_ = new QLabel(this);
  email_error_->setObjectName(QStringLiteral("email_error"));
  email_error_->setStyleSheet(QStringLiteral("color: #c0392b"));
  comment_ = new QPlainTextEdit(this);
  comment_->setObjectName(QStringLiteral("comment"));
  progress_ = new QProgressBar(this);
  progress_->setRange(0, 0);
  progress_->setVisible(false);
  // The e-mail is required: its label carries the accent-coloured mark.
  auto* email_label =
      new QLabel(env_.text("tq.dlg.session_queue.request_support.email.label").toHtmlEscaped() +
                     QStringLiteral(" <span style=\"color:#2f7fd8\">*</span>"),
                 this);
  email_label->setTextFormat(Qt::RichText);
  auto* form = new QFormLayout;
  form->addRow(email_label, email_);
  form->addRow(QString(), email_error_);
  form->addRow(env_.text("tq.dlg.session_queue.request_support.message.label"), comment_);
  auto* buttons = new QDialogButtonBox(this);
  request_ = buttons->addButton(env_.text("tq.dlg.session_queue.request_support.submit"),
                                QDialogButtonBox::AcceptRole);
  request_->setObjectName(QStringLiteral("request"));
  cancel_ = buttons->addButton(env_.text("tq.dlg.session_queue.request_support.cancel"),
                               QDialogButtonBox::RejectRole);
  cancel_->setObjectName(QStringLiteral("cancel"));
  connect(request_, &QPushButton::clicked, this, [this] { request_support(); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title);
  layout->addLayout(form);
  layout->addWidget(progress_);
  layout->addWidget(buttons);
  // The signed-in account's address, when it has one.
  if (app::i_account_client_t* account = env_.model->host().account_service()) {
    const base::string_t mail = account->get_account_info().account_name;
    if (!mail.empty()) email_->setText(QString::fromUtf8(mail.c_str()));
  }
}

request_sheet_t::~request_sheet_t() { env_.model->cancel_replies(bridge_.get()); }

void request_sheet_t::prefill(const QString& email, const QString& text) {
  if (!email.trimmed().isEmpty()) email_->setText(email.trimmed());
  if (!text.isEmpty()) comment_->setPlainText(text);
}

void request_sheet_t::log_places() {
  if (!isVisible() || windowHandle() == nullptr || !windowHandle()->isExposed()) return;
  std::string places = request_->isEnabled() ? "form" : "waiting";
  for (const auto& [name, button] :
       {std::pair{"request", request_}, std::pair{"cancel", cancel_}}) {
    if (!button->isVisible() || !button->isEnabled()) continue;
    const QPoint centre = button->mapToGlobal(button->rect().center());
    places += " " + std::string(name) + "=" + std::to_string(centre.x()) + "," +
              std::to_string(centre.y());
  }
  if (places == places_logged_) return;
  places_logged_ = places;
  logger().info("The request sheet: %s", places.c_str());
}

void request_sheet_t::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  log_places();
}

void request_sheet_t::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  log_places();
}

bool request_sheet_t::validate_form() {
  const QString mail = email_->text().trimmed();
  if (mail.isEmpty()) {
    email_error_->clear();
    return false;
  }
  if (!valid_email(mail.toStdString())) {
    email_error_->setText(env_.text("tq.dlg.session_queue.create_request.invalid_email_field"));
    return false;
  }
  email_error_->clear();
  return true;
}

void request_sheet_t::request_support() {
  if (!validate_form()) return;
  progress_->setVisible(true);
  request_->setEnabled(false);
  email_->setEnabled(false);
  comment_->setEnabled(false);
  const std::uint32_t sent = env_.model->request_support(
      utf8(comment_->toPlainText()), utf8(email_->text().trimmed()), bridge_.get());
  // Nothing went (no link to the service): the form is usable again.
  if (sent == 0) {
    progress_->setVisible(false);
    for (QWidget* input : std::initializer_list<QWidget*>{request_, email_, comment_})
      input->setEnabled(true);
  }
}

void request_sheet_t::on_reply(const app::session_queue_reply_packet_t& reply) {
  if (reply.kind == op_request_support) {
    if (reply.result != app::sq_success) {
      env_.model->show_error(app::session_queue_frontend_t::op_request_support, reply.result);
    } else {
      const std::string id(reply.request.requestId.c_str(), reply.request.requestId.length());
      // The id becomes an argument of a new process: only a well-formed
      // one goes on, and a malformed answer is dropped whole.
      if (!app::is_support_request_id(id)) {
        logger().error("The service queued a request under a malformed id: nothing starts");
        return;
      }
      logger().info("The support request %s is queued: its accept process starts", id.c_str());
      if (start_accept_) {
        start_accept_({QStringLiteral("--session-queue"), QStringLiteral("accept"),
                       QString::fromStdString(id)});
      }
      accept();
    }
  }
  progress_->setVisible(false);
}

}  // namespace ui
