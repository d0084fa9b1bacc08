#pragma once
// What the frontend shows on the desktop besides its session windows once
// its settings are known: the tray icon with its menu, and the start-up
// reminder of the system permissions when its rule asks for it. Main
// thread only.

#include <memory>

#include "config/i18n/translation_source.h"
#include "config/store/config_provider.h"
#include "platform/permission_probe.h"
#include "ui/shell/tray/tray_icon.h"
#include "ui/shell/user_config_backup.h"
#include "ui/widgets/permissions/permission_rows.h"
#include "ui/widgets/permissions/permissions_window.h"

namespace ui {

// The running executable is the one the package installed.
bool runs_installed_copy();

// The address-book guard of the user's "user.conf", run before the
// frontend reads its settings; the outcome is logged.
backup_outcome_t back_up_frontend_settings();

// The reminder's inputs as this process finds them: the running copy is the
// installed executable, the build's switches allow incoming sessions.
permission_reminder_inputs_t startup_reminder_inputs(config::config_provider_t* settings);

class desktop_shell_t {
 public:
  // `texts`, `settings` and `probe` outlive the shell.
  desktop_shell_t(app::i_ui_texts_t& texts, config::config_provider_t* settings,
                  platform::i_permission_probe_t& probe,
                  const permission_reminder_inputs_t& inputs);
  ~desktop_shell_t();
  desktop_shell_t(const desktop_shell_t&) = delete;
  desktop_shell_t& operator=(const desktop_shell_t&) = delete;

  tray_t& tray() { return tray_; }
  // The reminder's window; null when the rule asked for none.
  permissions_window_t* reminder() { return reminder_.get(); }

 private:
  tray_t tray_;
  std::unique_ptr<permissions_window_t> reminder_;
};

}  // namespace ui
