#pragma once
// What the own-desk panels of every window share: the own identity built
// from the settings (its changes refresh each panel on the main queue),
// the alias sheet, which opens once at a time from a panel's menu or the
// Identity settings page, and the platform's side of the panels' hooks
// (clipboard, browser and mail, permission probes, preset password).
// Main thread only, except the identity's change notice.

#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <vector>

#include "app/identity/own_identity.h"
#include "ui/main/alias_panel.h"
#include "ui/main/own_desk_panel.h"

namespace app {
class frontend_t;
class i_ui_texts_t;
}  // namespace app

namespace config {
class config_provider_t;
}  // namespace config

namespace platform {
class main_queue_t;
}  // namespace platform

namespace ui {

class client_config_t;

class own_desk_host_t final : public app::i_own_identity_listener_t {
 public:
  struct env_t {
    app::i_ui_texts_t* texts = nullptr;
    config::config_provider_t* settings = nullptr;
    platform::main_queue_t* queue = nullptr;
    // The frontend now (null while there is none).
    std::function<app::frontend_t*()> frontend;
    std::function<std::uint32_t()> relay_state;
    std::function<void(const char* event)> report_usage;
    // Web pages and mails; false when nothing opened it.
    std::function<bool(const QUrl& url)> open_url;
    std::function<void()> request_support;
    std::function<void()> show_permissions;
    // Where the unattended-access password is set (the settings' page).
    std::function<void()> set_password;
    // The install view.
    std::function<void()> open_install;
  };

  explicit own_desk_host_t(env_t env);
  ~own_desk_host_t() override;
  own_desk_host_t(const own_desk_host_t&) = delete;
  own_desk_host_t& operator=(const own_desk_host_t&) = delete;

  own_desk_panel_t* make_panel(const client_config_t& config);
  // The sheet over `parent`'s window; `claimed` runs after a claim. The
  // sheet already open comes forward instead.
  alias_panel_t* open_alias_panel(QWidget* parent,
                                  std::function<void(const QString& alias)> claimed = {});
  alias_panel_t* alias_panel() const { return alias_panel_.data(); }
  // The frontend whose service client the sheet asks goes: so does the sheet.
  void close_alias_panel();
  app::user_identity_t identity() const { return identity_.identity(); }

  // Any thread.
  void identity_changed() override;

  // No alias is claimed yet and this is the installed copy (the package's,
  // or one below "/Applications"): only that copy claims one.
  static bool alias_claimable(config::config_provider_t* settings);

 private:
  struct shared_t;
  void refresh_panels();

  env_t env_;
  app::own_identity_t identity_;
  std::vector<QPointer<own_desk_panel_t>> panels_;
  QPointer<alias_panel_t> alias_panel_;
  std::shared_ptr<shared_t> shared_;
};

}  // namespace ui
