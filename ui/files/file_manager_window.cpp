#include "ui/files/file_manager_window.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <mutex>

#include "base/logging/logger.h"
#include "filetransfer/file_manager_feature.h"
#include "session/outgoing/session_settings.h"
#include "ui/files/byte_texts.h"
#include "ui/files/fm_paths.h"

namespace ui {

// Told of permission changes on the session's threads; hops to the window
// and does nothing once the window let go of it.
class fm_file_manager_t::permission_listener_t final : public app::i_permission_listener_t {
 public:
  permission_listener_t(fm_file_manager_t* owner, platform::main_queue_t& queue)
      : target_(std::make_shared<target_t>()), queue_(queue) {
    target_->owner = owner;
  }
  void detach() {
    std::lock_guard<std::mutex> hold(target_->mutex);
    target_->owner = nullptr;
  }
  void permission_changed(std::uint32_t permission, app::permission_state_t state) override {
    if (permission != app::permission_file_manager) return;
    const bool allowed = state.is_allowed();
    queue_.post([target = target_, allowed] {
      fm_file_manager_t* owner = nullptr;
      {
        std::lock_guard<std::mutex> hold(target->mutex);
        owner = target->owner;
      }
      if (owner != nullptr) owner->file_manager_permission_changed(allowed);
    });
  }

 private:
  struct target_t {
    std::mutex mutex;
    fm_file_manager_t* owner = nullptr;
  };
  std::shared_ptr<target_t> target_;
  platform::main_queue_t& queue_;
};

// Told of changes of the list settings on whichever thread wrote them;
// hops to the window like the permission listener.
class fm_file_manager_t::settings_listener_t final {
 public:
  settings_listener_t(fm_file_manager_t* owner, config::config_provider_t* settings,
                      platform::main_queue_t& queue)
      : target_(std::make_shared<target_t>()),
        settings_(settings),
        callback_([target = target_, &queue] {
          queue.post([target] {
            std::lock_guard<std::mutex> hold(target->mutex);
            if (target->owner != nullptr) target->owner->list_settings_changed();
          });
        }) {
    target_->owner = owner;
    settings_->add_listener("tq.files.show_hidden", &callback_);
    settings_->add_listener("tq.files.enable_parent_folder", &callback_);
  }
  ~settings_listener_t() {
    settings_->remove_listener_everywhere(&callback_);
    std::lock_guard<std::mutex> hold(target_->mutex);
    target_->owner = nullptr;
  }
  settings_listener_t(const settings_listener_t&) = delete;
  settings_listener_t& operator=(const settings_listener_t&) = delete;

 private:
  struct target_t {
    std::mutex mutex;
    fm_file_manager_t* owner = nullptr;
  };
  std::shared_ptr<target_t> target_;
  config::config_provider_t* settings_;
  config::config_callback_t callback_;
};

namespace {

bool setting(config::config_provider_t* settings, const char* key, bool fallback) {
  if (settings == nullptr) return fallback;
  base::string_t value;
  if (!settings->get(key, value)) return fallback;
  return value == "true" || value == "1";
}

QString start_path(app::frontend_controller_t* session, bool remote) {
  app::session_settings_t* settings = session->session_settings();
  if (settings == nullptr) return QString();
  return QString::fromUtf8(settings->start_path(remote).c_str());
}

}  // namespace

fm_file_manager_t::fm_file_manager_t(app::i_ui_texts_t& texts, options_t options, QWidget* parent)
    : QWidget(parent),
      texts_(texts),
      options_(std::move(options)),
      splitter_(new QSplitter(Qt::Horizontal, this)),
      operations_(new fm_operations_t(texts, nullptr)) {
  if (options_.temp_dir.isEmpty()) options_.temp_dir = QDir::tempPath();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(splitter_);
  splitter_->addWidget(operations_);
  operations_->set_cancel([this](std::uint32_t id) {
    if (!feature_) return;
    // The peer's operations are cancelled on the peer's side.
    if (id >= fm_file_operation_t::remote_id_base) {
      feature_->remote().cancel_job(id);
    } else {
      feature_->local().cancel_job(id);
    }
  });
}

fm_file_manager_t::~fm_file_manager_t() {
  reset_session();
  // The panels go after this object's own part: focus moving while they are
  // deleted must not reach it.
  if (local_ != nullptr) local_->set_delegate(nullptr);
  if (remote_ != nullptr) remote_->set_delegate(nullptr);
}

void fm_file_manager_t::assign_to_session(app::frontend_controller_t* session) {
  if (session == nullptr || session_ != nullptr) return;
  feature_ = session->file_manager();
  if (!feature_) return;
  session_ = session;
  const bool hidden = setting(options_.settings, "tq.files.show_hidden", false);
  const bool parent = setting(options_.settings, "tq.files.enable_parent_folder", true);
  for (bool remote : {false, true}) {
    fm_panel_context_t context;
    context.texts = &texts_;
    app::file_transfer_t* local = &feature_->local();
    app::file_transfer_t* peer = &feature_->remote();
    context.this_ft = remote ? peer : local;
    context.other_ft = remote ? local : peer;
    context.identity = remote ? session->remote_identity() : session->local_identity();
    context.start_path = start_path(session, remote);
    context.remember_path = [session, remote](const QString& path) {
      app::session_settings_t* settings = session->session_settings();
      if (settings != nullptr) settings->set_start_path(remote, path.toUtf8().constData());
    };
    context.temp_dir = options_.temp_dir;
    context.peer_id = session->peer_client_id();
    context.show_hidden = hidden;
    context.show_parent = parent;
    context.toggle_hidden = [this](bool on) { set_show_hidden(on); };
    context.open_local = options_.open_local;
    context.queue = options_.queue;
    auto* panel = new fm_panel_t(remote, std::move(context));
    panel->set_delegate(this);
    panel->file_list()->table()->setTabKeyNavigation(false);
    panel->file_list()->table()->installEventFilter(this);
    (remote ? remote_ : local_) = panel;
  }
  local_->file_list()->set_other_list(remote_->file_list());
  remote_->file_list()->set_other_list(local_->file_list());
  splitter_->insertWidget(0, local_);
  splitter_->insertWidget(1, remote_);
  splitter_->setStretchFactor(0, 1);
  splitter_->setStretchFactor(1, 1);
  splitter_->setStretchFactor(2, 0);
  listener_ = std::make_unique<permission_listener_t>(
      this, options_.queue != nullptr ? *options_.queue : platform::main_queue());
  session->add_permission_listener(listener_.get());
  file_manager_permission_changed(
      session->permission_state(app::permission_file_manager).is_allowed());
  if (options_.settings != nullptr) {
    settings_listener_ = std::make_unique<settings_listener_t>(
        this, options_.settings,
        options_.queue != nullptr ? *options_.queue : platform::main_queue());
  }
  local_->start();
  remote_->start();
}

void fm_file_manager_t::reset_session() {
  if (session_ == nullptr) return;
  base::logger_t("file_manager").info("FM: resetSession");
  listener_->detach();
  session_->remove_permission_listener(listener_.get());
  settings_listener_.reset();
  session_ = nullptr;
  if (local_ != nullptr) local_->reset_session();
  if (remote_ != nullptr) remote_->reset_session();
  feature_.reset();
}

void fm_file_manager_t::file_manager_permission_changed(bool allowed) {
  if (local_ == nullptr || remote_ == nullptr) return;
  local_->set_allowed(allowed);
  remote_->set_allowed(allowed);
}

fm_panel_t* fm_file_manager_t::current_panel() const {
  if (local_ != nullptr && local_->is_focused()) return last_focused_ = local_;
  if (remote_ != nullptr && remote_->is_focused()) return last_focused_ = remote_;
  // The preview dialog takes the focus while it shows: it still follows
  // the panel that had it.
  if (preview_ && preview_->isVisible()) return last_focused_;
  return nullptr;
}

void fm_file_manager_t::move_focus() {
  if (local_ == nullptr || remote_ == nullptr) return;
  const bool on_local = local_->is_focused();
  const bool on_remote = remote_->is_focused();
  if (on_local && !on_remote) {
    remote_->set_focus();
  } else if (on_remote && !on_local) {
    local_->set_focus();
  } else if (!on_local && !on_remote) {
    local_->set_focus();
  }
  refresh_preview();
}

QString fm_file_manager_t::remote_session_id() const {
  return session_ != nullptr ? QString::number(session_->peer_client_id()) : QString();
}

QString fm_file_manager_t::preview_folder() const {
  return fm_config::peer_preview_path(options_.temp_dir,
                                      session_ != nullptr ? session_->peer_client_id() : 0);
}

fm_file_manager_t::preview_t fm_file_manager_t::preview_item() {
  fm_panel_t* panel = current_panel();
  if (panel == nullptr) return {};
  const fm_file_items_t items = panel->file_list()->selected_items();
  if (items.isEmpty()) return {};
  const fm_file_item_t& item = items.front();
  if (!panel->is_remote()) {
    const QString path = fm_path_inside(panel->current_path(), item.name);
    if (path.isEmpty()) return {};
    return {preview_t::file, path, item.name, {}};
  }
  if (!fm_safe_peer_name(item.name)) return {};
  // Large files and folders are never fetched: their name shows at once.
  if (item.is_directory || item.size >= fm_config::previewable_remote_file_size) {
    const QString date =
        item.is_directory && item.has_dates ? fm_date_text(item.modified_s) : QString();
    return {preview_t::name_only, {}, item.name, date};
  }
  const QString folder = preview_folder();
  if (!fm_make_private_folder(folder)) return {};
  const QString local = fm_path_inside(folder, item.name);
  if (local.isEmpty()) return {};
  if (QFileInfo(local).isFile()) return {preview_t::file, local, item.name, {}};
  panel->download_file_temporarily(item.name, folder);
  return {preview_t::loading, {}, item.name, {}};
}

void fm_file_manager_t::toggle_preview() {
  if (preview_ && preview_->isVisible()) {
    preview_->hide();
    return;
  }
  if (current_panel() == nullptr) return;
  if (!preview_) preview_ = new fm_preview_dialog_t(this);
  preview_->show();
  refresh_preview();
}

void fm_file_manager_t::refresh_preview() {
  if (!preview_ || !preview_->isVisible()) return;
  const preview_t item = preview_item();
  switch (item.kind) {
    case preview_t::file:
      preview_->show_file(item.path, item.title);
      break;
    case preview_t::name_only:
      preview_->show_name(item.title, item.details);
      break;
    default:
      preview_->show_file(QString(), QString());
      break;
  }
}

void fm_file_manager_t::panel_progress_update(const app::file_op_ref_t& record) {
  operations_->update_progress(record);
}

void fm_file_manager_t::panel_did_select_files() {
  if (preview_ && preview_->isVisible()) refresh_preview();
}

void fm_file_manager_t::panel_actions_changed(std::uint32_t actions, std::uint32_t navigations) {
  if (actions_changed) actions_changed(actions, navigations);
}

bool fm_file_manager_t::perform_menu_command(const QString& name) {
  fm_panel_t* panel = current_panel();
  if (panel == nullptr || !panel->bound()) return false;
  const std::uint32_t actions = panel->available_actions();
  const std::uint32_t navigations = panel->available_navigations();
  struct command_t {
    const char* name;
    std::uint32_t action_bits;
    std::uint32_t navigation_bits;
    std::function<void()> run;
  };
  const command_t commands[] = {
      {"fileManagerPerformContextMenu:", fm_action_context_menu, 0,
       [panel] { panel->open_menu_for_selected_item(); }},
      {"fileManagerPerformView:", fm_action_quick_look, 0, [this] { toggle_preview(); }},
      {"fileManagerPerformTransfer:", fm_action_upload | fm_action_download, 0,
       [panel] { panel->upload_or_download_file(); }},
      {"fileManagerPerformRename:", fm_action_rename, 0, [panel] { panel->rename_file(); }},
      {"fileManagerPerformNewFolder:", fm_action_new_folder, 0,
       [panel] { panel->make_directory(); }},
      {"fileManagerPerformDelete:", fm_action_delete, 0, [panel] { panel->delete_file(); }},
      {"getInfo:", fm_action_context_menu, 0, [panel] { panel->get_info(); }},
      {"fileManagerPerformGoBack:", 0, fm_nav_back, [panel] { panel->navigate_dir_back(); }},
      {"fileManagerPerformGoUp:", 0, fm_nav_up, [panel] { panel->navigate_dir_up(); }},
  };
  for (const command_t& c : commands) {
    if (name != QLatin1String(c.name)) continue;
    if ((actions & c.action_bits) == 0 && (navigations & c.navigation_bits) == 0) return false;
    c.run();
    return true;
  }
  return false;
}

void fm_file_manager_t::list_settings_changed() {
  if (local_ == nullptr || remote_ == nullptr) return;
  const bool hidden = setting(options_.settings, "tq.files.show_hidden", false);
  const bool parent = setting(options_.settings, "tq.files.enable_parent_folder", true);
  for (fm_panel_t* panel : {local_, remote_}) {
    panel->set_show_hidden_files(hidden);
    panel->set_show_parent_dir(parent);
  }
}

void fm_file_manager_t::set_show_hidden(bool on) {
  if (options_.settings != nullptr) options_.settings->set_bool(7, "tq.files.show_hidden", on);
  if (local_ != nullptr) local_->set_show_hidden_files(on);
  if (remote_ != nullptr) remote_->set_show_hidden_files(on);
}

bool fm_file_manager_t::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab) {
      move_focus();
      return true;
    }
    if (key->key() == Qt::Key_Space) {
      toggle_preview();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace ui
