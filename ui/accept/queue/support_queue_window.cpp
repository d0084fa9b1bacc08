#include "ui/accept/queue/support_queue_window.h"

#include <QMetaObject>
#include <QVBoxLayout>

#include "config/store/config_location.h"

namespace ui {

namespace {

constexpr std::uint32_t status_bits =
    app::session_queue_filter_t::open | app::session_queue_filter_t::closed |
    app::session_queue_filter_t::expired | app::session_queue_filter_t::scheduled;

}  // namespace

support_queue_window_t::support_queue_window_t(sq_env_t env, QWidget* parent)
    : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("sq_queue_window"));
  setWindowTitle(env_.text("tq.session_queue.queue_view.title"));
  list_ = std::make_unique<app::session_queue_list_t>(*env_.model);
  queue_view_hooks_t hooks;
  hooks.create_request = [this] { open_create_sheet(); };
  hooks.text_filter_changed = [this](const QString& text) {
    view_->filter_content(text);
    view_->reload();
  };
  hooks.status_filter_changed = [this](bool state, int type) { status_toggled(state, type); };
  hooks.show_menu = [this](const QString& id, const QPoint& at) {
    std::unique_ptr<QMenu> menu = request_menu(id);
    menu->exec(at);
  };
  const std::uint32_t flags = list_->filter().flags;
  view_ = new queue_view_t(env_, flags, std::move(hooks), this);
  view_->set_status_filtered((flags & status_bits) != status_bits);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  resize(720, 420);
  // The list changes on the model's thread; the view takes it here.
  list_->set_on_fetched([this] {
    QMetaObject::invokeMethod(
        this, [this] { fetched(); }, Qt::QueuedConnection);
  });
  env_.model->start(false);
}

support_queue_window_t::~support_queue_window_t() {
  // Unregistered first: no change can reach the window while it goes.
  list_.reset();
}

void support_queue_window_t::fetched() {
  view_->set_model(list_->shown());
  view_->reload();
}

void support_queue_window_t::status_toggled(bool state, int type) {
  list_->set_filter_status(static_cast<std::uint32_t>(type), state);
  const app::session_queue_filter_t filter = list_->filter();
  view_->set_status_filtered((filter.flags & status_bits) != status_bits);
  if (config::config_provider_t* provider = env_.model->host_provider())
    provider->set(config::config_location_user, "tq.session_queue.view.settings", filter.to_text());
}

std::unique_ptr<QMenu> support_queue_window_t::request_menu(const QString& request_id) {
  auto menu = std::make_unique<QMenu>();
  menu->setObjectName(QStringLiteral("sq_request_menu"));
  const base::string_t id(request_id.toUtf8().constData());
  app::session_queue_list_t* list = list_.get();
  const struct {
    const char* key;
    std::uint32_t (app::session_queue_list_t::*call)(const base::string_t&);
  } items[] = {
      {"tq.session_queue.menu.connect", &app::session_queue_list_t::connect},
      {"tq.session_queue.menu.close", &app::session_queue_list_t::close},
      {"tq.session_queue.menu.reopen", &app::session_queue_list_t::reopen},
      {"tq.session_queue.menu.extend", &app::session_queue_list_t::extend},
      {"tq.session_queue.menu.reject", &app::session_queue_list_t::reject},
      {"tq.session_queue.menu.send_email", &app::session_queue_list_t::send_email},
      {"tq.session_queue.menu.delete", &app::session_queue_list_t::remove},
  };
  for (const auto& item : items) {
    QAction* action = menu->addAction(env_.text(item.key));
    action->setObjectName(QString::fromLatin1(item.key));
    const auto call = item.call;
    connect(action, &QAction::triggered, this, [list, call, id] { (list->*call)(id); });
  }
  // Delete only for requests without a case reference; the others only
  // for requests the user may act on.
  const bool handled = env_.model->may_handle(id);
  for (QAction* action : menu->actions()) action->setEnabled(handled);
  menu->actions().back()->setEnabled(env_.model->may_delete(id));
  return menu;
}

void support_queue_window_t::open_create_sheet() {
  if (sheet_) {
    sheet_->raise();
    sheet_->activateWindow();
    return;
  }
  sheet_ = new create_sheet_t(env_, this);
  sheet_->setAttribute(Qt::WA_DeleteOnClose);
  sheet_->setWindowModality(Qt::WindowModal);
  sheet_->show();
}

}  // namespace ui
