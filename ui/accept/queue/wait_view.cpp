#include "ui/accept/queue/wait_view.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

#include "base/logging/logger.h"
#include "supportqueue/request_times.h"
#include "ui/widgets/ui_text.h"

namespace ui {

wait_view_t::wait_view_t(sq_env_t env, const QString& request_id, QWidget* parent)
    : QDialog(parent), env_(std::move(env)), request_id_(request_id.toUtf8().constData()) {
  setObjectName(QStringLiteral("sq_wait_view"));
  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("title"));
  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("message"));
  message_->setWordWrap(true);
  scheduled_ = new QLabel(this);
  scheduled_->setObjectName(QStringLiteral("scheduled"));
  scheduled_->setVisible(false);
  auto* buttons = new QDialogButtonBox(this);
  connect_ = buttons->addButton(env_.text("tq.dlg.session_queue.wait_dialog.connect"),
                                QDialogButtonBox::AcceptRole);
  connect_->setObjectName(QStringLiteral("connect"));
  QPushButton* cancel = buttons->addButton(env_.text("tq.dlg.session_queue.wait_dialog.cancel"),
                                           QDialogButtonBox::RejectRole);
  connect(connect_, &QPushButton::clicked, this, [this] { connect_to_request(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title_);
  layout->addWidget(message_);
  layout->addWidget(scheduled_);
  layout->addWidget(buttons);
  bridge_ = std::make_unique<sq_change_bridge_t>(this, [this] { on_update(); });
  env_.model->add_listener(bridge_.get());
  on_update();
}

wait_view_t::~wait_view_t() { env_.model->remove_listener(bridge_.get()); }

void wait_view_t::on_update() {
  bool ready = false;
  if (const auto record = env_.model->find_request(request_id_)) {
    ready = record->status == app::request_ready;
    const bool ahead = record->status == app::request_open && record->startDate > env_.now();
    if (ahead) {
      scheduled_->setText(format_ui_text(*env_.texts, "tq.dlg.session_queue.wait_dialog.scheduled",
                                         {env_.time_text(record->startDate)}));
    }
    scheduled_->setVisible(ahead);
  }
  base::logger_t("support_queue").info("ready: %u", ready ? 1u : 0u);
  title_->setText(env_.text(ready ? "tq.dlg.session_queue.wait_dialog.ready.title"
                                  : "tq.dlg.session_queue.wait_dialog.waiting.title"));
  message_->setText(env_.text(ready ? "tq.dlg.session_queue.wait_dialog.ready.message"
                                    : "tq.dlg.session_queue.wait_dialog.waiting.message"));
  connect_->setVisible(ready);
}

void wait_view_t::connect_to_request() {
  const auto record = env_.model->find_request(request_id_);
  if (!record || record->destinationCid == 0) return;
  env_.model->connect_to(request_id_, record->destinationCid);
  accept();
}

}  // namespace ui
