#include "ui/shell/installer.h"

#include <QApplication>
#include <QDesktopServices>
#include <QScreen>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "app/objects/app_base.h"
#include "app/platform/command_runner.h"
#include "app/platform/external_commands.h"
#include "app/platform/helper_tool_client.h"
#include "app/telemetry/consent_text.h"
#include "base/logging/logger.h"
#include "base/strings/key_prefix.h"
#include "base/strings/version.h"
#include "config/i18n/ui_language.h"
#include "platform/executable.h"
#include "ui/shell/window_host.h"
#include "ui/widgets/client_config.h"
#include "ui/widgets/install/install_view.h"
#include "ui/widgets/install/installer_menu.h"
#include "ui/widgets/window_helpers.h"

namespace ui {

namespace {

base::logger_t& logger() {
  static base::logger_t log("installer");
  return log;
}

// The stored usage-reporting consent: its record's value is not 0.
bool stored_consent(config::config_provider_t* settings) {
  base::string_t text;
  if (!settings->get("tq.telemetry.consent", text)) return false;
  app::consent_record_t record;
  app::consent_from_text(text, record);
  return record.value != 0;
}

}  // namespace

std::optional<std::string> package_beside(const std::string& executable,
                                          const std::string& version) {
  std::error_code failed;
  const std::filesystem::path directory = std::filesystem::path(executable).parent_path();
  const std::string prefix = std::string(base::product_name()) + "_" + version + "_";
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(directory, failed)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0 || name.size() <= prefix.size() + 4 ||
        name.compare(name.size() - 4, 4, ".deb") != 0)
      continue;
    // A link could point anywhere; the helper checks the file it reads too.
    if (!entry.is_regular_file(failed) || entry.is_symlink(failed)) continue;
    found.push_back(entry.path().string());
  }
  if (found.empty()) return std::nullopt;
  std::sort(found.begin(), found.end());
  return found.front();
}

int run_installer(app::permission_profiles_factory_t permission_profiles) {
  if (!display_answers()) {
    std::fputs("korvane: the installer needs a display to show its window on\n", stderr);
    return 1;
  }
  app::app_base_t installer(app::config_flags_ui, std::move(permission_profiles));
  config::config_provider_t* settings = installer.provider();
  if (!client_config_t(settings).allows(client_feature_t::install)) {
    logger().explode("Installing is not offered by this build");
  }
  int argc = 1;
  char name[] = "korvane";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  name_application();
  app::ui_texts_t texts(*settings, base::string_t());

  const auto runner = app::make_process_command_runner();
  app::helper_tool_client_t helper(runner.get());
  app::external_commands_t commands(*runner);
  const std::string running = base::program_version().to_string().c_str();
  const std::optional<std::string> package = package_beside(platform::executable_path(), running);

  install_view_inputs_t inputs;
  inputs.running_version = QString::fromStdString(running);
  const base::string_t installed = helper.helper_version();
  if (!installed.empty()) inputs.installed_version = QString::fromUtf8(installed.c_str());
  inputs.consent = stored_consent(settings);

  int status = 0;
  install_view_hooks_t hooks;
  const bool downgrade = install_state_of(inputs.running_version, inputs.installed_version) ==
                         install_state_t::downgrade;
  std::string problem;
  hooks.install = [&] {
    if (!package) {
      logger().error("No package of version %s beside the executable", running.c_str());
      problem = "No package of version " + running + " beside the program";
      return false;
    }
    // The view's button said "downgrade": the user chose it.
    const bool done = helper.install_package(*package, downgrade);
    logger().info("Installing %s: %s", package->c_str(), done ? "done" : "failed");
    problem = helper.last_problem();
    return done;
  };
  hooks.install_problem = [&problem] { return QString::fromStdString(problem); };
  hooks.reset_privacy = [&commands] { return commands.reset_system_permissions(); };
  hooks.start_installed = [&runner] {
    runner->start_detached({app::helper_tool_client_t::installed_executable(), "--frontend"});
  };
  hooks.show_installed = [] {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(
        std::filesystem::path(app::helper_tool_client_t::installed_executable())
            .parent_path()
            .string())));
  };
  hooks.quit = [&status](int code) {
    status = code;
    QApplication::exit(code);
  };
  hooks.open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };

  install_view_t view(texts, settings, inputs, hooks);
  view.setWindowTitle(product_display_name());
  attach_installer_menu(view, texts);
  if (QScreen* screen = QApplication::primaryScreen()) {
    view.move(screen->availableGeometry().center() - view.rect().center());
  }
  view.show();
  view.raise();
  view.activateWindow();
  logger().info("Install view shown (state %d, package %s)", static_cast<int>(view.state()),
                package ? package->c_str() : "none");
  const int exec_status = QApplication::exec();
  return status != 0 ? status : exec_status;
}

}  // namespace ui
