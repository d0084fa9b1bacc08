#include "ui/shell/open_prompt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/frontend/open_request.h"
#include "base/logging/logger.h"
#include "ui/shell/connection_file.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

base::logger_t& logger() {
  static base::logger_t log("open_request");
  return log;
}

}  // namespace

const char* session_type_key(int session_type) {
  switch (session_type) {
    case app::session_type_files:
      return "tq.open.type.files";
    case app::session_type_tunnel:
      return "tq.open.type.tunnel";
    default:
      return "tq.open.type.desktop";
  }
}

open_prompt_t::open_prompt_t(app::i_ui_texts_t& texts, open_prompt_hooks_t hooks)
    : texts_(texts), hooks_(std::move(hooks)) {}

open_prompt_t::~open_prompt_t() = default;

bool open_prompt_t::open(const std::string& text) {
  if (text.rfind("korvane://account", 0) == 0) {
    if (hooks_.account_link && hooks_.account_link(text)) return true;
    logger().info("Ignored an account link that no web login waits for");
    return false;
  }
  const app::open_request_t request =
      text.find("://") != std::string::npos ? app::parse_link(text) : app::parse_file(text);
  switch (request.kind) {
    case app::open_kind_t::session:
      if (!hooks_.outgoing_allowed) break;
      ask(QString::fromStdString(request.address), request.session_type);
      return true;
    case app::open_kind_t::connection_file: {
      if (!hooks_.outgoing_allowed) break;
      const std::optional<connection_file_t> file =
          read_connection_file(QString::fromStdString(request.path));
      if (!file) break;
      ask(file->address, file->session_type);
      return true;
    }
    case app::open_kind_t::support_queue_accept:
      logger().info("Starting the support-queue mode for request %s", request.request_id.c_str());
      if (hooks_.start_mode) {
        hooks_.start_mode({QStringLiteral("--session-queue"), QStringLiteral("accept"),
                           QString::fromStdString(request.request_id)});
      }
      return true;
    case app::open_kind_t::play_recording:
      logger().info("A recording is played with --play, not in this window");
      return false;
    case app::open_kind_t::none:
      break;
  }
  logger().info("Ignored a link or file from outside");
  return false;
}

void open_prompt_t::ask(const QString& address, int session_type) {
  const QString kind = ui_text(texts_, session_type_key(session_type));
  logger().info("Asking whether to open a %d session with %s", session_type,
                address.toUtf8().constData());
  // One question at a time: a newer request replaces an unanswered one.
  question_ = std::make_unique<QMessageBox>();
  question_->setObjectName(QStringLiteral("open_request_question"));
  question_->setWindowTitle(ui_text(texts_, "tq.open.ask.title"));
  question_->setIcon(QMessageBox::Question);
  question_->setText(format_ui_text(texts_, "tq.open.ask.text", {kind, address}));
  QPushButton* yes =
      question_->addButton(ui_text(texts_, "tq.dlg.connect"), QMessageBox::AcceptRole);
  question_->addButton(ui_text(texts_, "tq.dlg.cancel"), QMessageBox::RejectRole);
  question_->setDefaultButton(yes);
  QObject::connect(question_.get(), &QMessageBox::buttonClicked, question_.get(),
                   [this, yes, address, session_type](QAbstractButton* button) {
                     const bool accepted = button == yes;
                     logger().info("The user %s the session with %s",
                                   accepted ? "accepted" : "declined",
                                   address.toUtf8().constData());
                     if (accepted && hooks_.connect) hooks_.connect(address, session_type);
                   });
  question_->show();
  question_->raise();
  question_->activateWindow();
}

new_connection_window_t::new_connection_window_t(app::i_ui_texts_t& texts,
                                                 std::function<void(const QString&)> connect)
    : connect_to_(std::move(connect)) {
  setObjectName(QStringLiteral("new_connection_window"));
  setWindowTitle(ui_text(texts, "tq.ctrl.new_window"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(ui_text(texts, "tq.open.new.address"), this));
  address_ = new QLineEdit(this);
  layout->addWidget(address_);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  connect_ = new QPushButton(ui_text(texts, "tq.dlg.connect"), this);
  connect_->setDefault(true);
  connect_->setEnabled(false);
  buttons->addWidget(connect_);
  layout->addLayout(buttons);
  QObject::connect(address_, &QLineEdit::textChanged, this, [this](const QString& text) {
    connect_->setEnabled(app::is_session_address(text.trimmed().toStdString()));
  });
  QObject::connect(connect_, &QPushButton::clicked, this, [this] { take(); });
}

void new_connection_window_t::take() {
  const QString address = address_->text().trimmed();
  if (!app::is_session_address(address.toStdString())) return;
  hide();
  address_->clear();
  if (connect_to_) connect_to_(address);
}

}  // namespace ui
