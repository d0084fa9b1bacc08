#include "ui/shell/own_desk_host.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <algorithm>
#include <utility>

#include "app/frontend/frontend.h"
#include "config/locations/data_locations_paths.h"
#include "config/store/derived_settings.h"
#include "platform/main_queue.h"
#include "platform/permission_probe.h"
#include "service/security/permission_profiles.h"
#include "supportqueue/queue_frontend.h"
#include "ui/main/alias_panel.h"
#include "ui/main/own_desk_panel.h"
#include "ui/shell/desktop_shell.h"
#include "ui/widgets/client_config.h"

namespace ui {

// What posted work reaches: gone with the host.
struct own_desk_host_t::shared_t {
  own_desk_host_t* host;
};

own_desk_host_t::own_desk_host_t(env_t env)
    : env_(std::move(env)),
      identity_(this, env_.settings),
      shared_(std::make_shared<shared_t>(shared_t{this})) {
  identity_.start();
}

own_desk_host_t::~own_desk_host_t() {
  shared_.reset();
  close_alias_panel();
}

void own_desk_host_t::close_alias_panel() { delete alias_panel_.data(); }

void own_desk_host_t::identity_changed() {
  env_.queue->post([weak = std::weak_ptr<shared_t>(shared_)] {
    if (const auto shared = weak.lock()) shared->host->refresh_panels();
  });
}

void own_desk_host_t::refresh_panels() {
  panels_.erase(std::remove_if(panels_.begin(), panels_.end(),
                               [](const QPointer<own_desk_panel_t>& p) { return p.isNull(); }),
                panels_.end());
  for (const auto& panel : panels_) panel->refresh_identity();
}

own_desk_panel_t* own_desk_host_t::make_panel(const client_config_t& config) {
  // The panel may outlive the host (the settings go first at the end):
  // its hooks reach the host through this guard and do nothing then.
  const std::weak_ptr<shared_t> weak = shared_;
  own_desk_panel_t::hooks_t hooks;
  hooks.identity = [weak] {
    const auto shared = weak.lock();
    return shared ? shared->host->identity() : app::user_identity_t{};
  };
  config::config_provider_t* settings = env_.settings;
  hooks.password_preset = [settings] {
    app::permission_profiles_t profiles(settings);
    return profiles.has_forced_password();
  };
  hooks.permissions_granted = [] {
    platform::i_permission_probe_t& probe = platform::system_permission_probe();
    return probe.granted(platform::permission_t::screen_recording) &&
           probe.granted(platform::permission_t::accessibility);
  };
  hooks.show_permissions = [weak] {
    const auto shared = weak.lock();
    if (shared && shared->host->env_.show_permissions) shared->host->env_.show_permissions();
  };
  hooks.support_button_enabled = [weak] {
    const auto shared = weak.lock();
    app::frontend_t* frontend =
        shared && shared->host->env_.frontend ? shared->host->env_.frontend() : nullptr;
    if (frontend == nullptr) return false;
    app::session_queue_frontend_t* model = frontend->support_queue().model();
    return model != nullptr && model->show_help_button();
  };
  hooks.request_support = [weak] {
    const auto shared = weak.lock();
    if (shared && shared->host->env_.request_support) shared->host->env_.request_support();
  };
  if (env_.set_password) {
    hooks.set_password = [weak] {
      const auto shared = weak.lock();
      if (shared && shared->host->env_.set_password) shared->host->env_.set_password();
    };
  }
  hooks.install = [weak] {
    const auto shared = weak.lock();
    if (!shared) return;
    const env_t& env = shared->host->env_;
    if (env.report_usage) env.report_usage("install_panel");
    if (env.open_install) env.open_install();
  };
  hooks.installed_copy = [] { return app::runs_from_applications() || runs_installed_copy(); };
  hooks.copy_text = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
  hooks.open_url = [weak](const QUrl& url) {
    const auto shared = weak.lock();
    return shared && shared->host->env_.open_url && shared->host->env_.open_url(url);
  };
  // The hooks reach the panel made with them through this guard.
  auto made = std::make_shared<QPointer<own_desk_panel_t>>();
  hooks.choose_alias = [weak, made] {
    const auto shared = weak.lock();
    if (shared && *made) shared->host->open_alias_panel(made->data());
  };
  hooks.alert = [made](const QString& text) {
    QMessageBox::warning(*made ? (*made)->window() : nullptr, QString(), text);
  };
  auto* panel = new own_desk_panel_t(*env_.texts, config, settings, *env_.queue, std::move(hooks));
  *made = panel;
  panels_.push_back(panel);
  return panel;
}

bool own_desk_host_t::alias_claimable(config::config_provider_t* settings) {
  if (settings == nullptr || app::has_full_alias(settings)) return false;
  return app::runs_from_applications() || runs_installed_copy();
}

alias_panel_t* own_desk_host_t::open_alias_panel(QWidget* parent,
                                                 std::function<void(const QString&)> claimed) {
  if (alias_panel_) {
    alias_panel_->raise();
    alias_panel_->activateWindow();
    return alias_panel_.data();
  }
  app::frontend_t* frontend = env_.frontend ? env_.frontend() : nullptr;
  alias_panel_t::env_t env;
  env.texts = env_.texts;
  env.provider = env_.settings;
  env.service = frontend != nullptr ? &frontend->service_client() : nullptr;
  env.queue = env_.queue;
  env.relay_state = env_.relay_state;
  env.report_usage = env_.report_usage;
  if (env_.open_url) env.open_url = [open = env_.open_url](const QUrl& url) { open(url); };
  auto* sheet = new alias_panel_t(std::move(env), parent != nullptr ? parent->window() : nullptr);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->on_registered = [this, claimed = std::move(claimed)](const QString& alias) {
    refresh_panels();
    for (const auto& panel : panels_) panel->alias_registered(alias);
    if (claimed) claimed(alias);
  };
  alias_panel_ = sheet;
  sheet->open();
  return sheet;
}

}  // namespace ui
