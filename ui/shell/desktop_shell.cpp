#include "ui/shell/desktop_shell.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "app/platform/helper_tool_client.h"
#include "base/logging/logger.h"
#include "config/locations/data_locations.h"
#include "platform/executable.h"
#include "ui/widgets/client_config.h"

namespace ui {

namespace {

base::logger_t& logger() {
  static base::logger_t log("desktop_shell");
  return log;
}

}  // namespace

bool runs_installed_copy() {
  std::error_code failed;
  const std::filesystem::path installed =
      std::filesystem::canonical(app::helper_tool_client_t::installed_executable(), failed);
  if (failed) return false;
  return installed == std::filesystem::path(platform::executable_path());
}

backup_outcome_t back_up_frontend_settings() {
  const base::string_t path = app::data_locations::user_data_path("user.conf");
  const backup_outcome_t outcome =
      back_up_user_config(path.c_str(), runs_installed_copy(), static_cast<unsigned>(::getgid()));
  static constexpr const char* names[] = {"skipped", "refreshed", "restored", "failed"};
  logger().info("Backup of %s: %s", path.c_str(), names[static_cast<int>(outcome)]);
  return outcome;
}

permission_reminder_inputs_t startup_reminder_inputs(config::config_provider_t* settings) {
  permission_reminder_inputs_t inputs;
  inputs.installed = runs_installed_copy();
  inputs.incoming_allowed =
      client_config_t(settings).allows(client_feature_t::incoming_connections);
  return inputs;
}

desktop_shell_t::desktop_shell_t(app::i_ui_texts_t& texts, config::config_provider_t* settings,
                                 platform::i_permission_probe_t& probe,
                                 const permission_reminder_inputs_t& inputs)
    : tray_(texts, QImage()) {
  logger().info("Tray icon shown with %d menu entries",
                static_cast<int>(tray_.menu().actions().size()));
  const permission_reminder_t reminder = permission_reminder(settings, probe, inputs);
  if (reminder == permission_reminder_t::none) return;
  reminder_ =
      std::make_unique<permissions_window_t>(texts, probe, settings, permissions_window_hooks_t{});
  reminder_->set_triggered_by_user(reminder == permission_reminder_t::by_user);
  reminder_->show();
  reminder_->raise();
  logger().info("Permissions reminder shown (%s)",
                reminder == permission_reminder_t::by_user ? "after a restart" : "at start-up");
}

desktop_shell_t::~desktop_shell_t() = default;

}  // namespace ui
