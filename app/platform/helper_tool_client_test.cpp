#include "app/platform/helper_tool_client.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/executable.h"

namespace app {
namespace {

TEST(helper_tool_client, every_operation_reports_no_helper_at_once) {
  const auto start = std::chrono::steady_clock::now();
  helper_tool_client_t client;
  std::uint32_t major = 7;
  std::uint32_t minor = 7;
  std::uint32_t patch = 7;
  const struct {
    const char* operation;
    bool answer;
    bool expected;
  } cases[] = {
      {"connect", client.connect(), false},
      {"is_installed", client.is_installed(false), false},
      {"is_installed skipping the version", client.is_installed(true), false},
      {"install_helper", client.install_helper(), false},
      {"uninstall_with_script", client.uninstall_with_script(), false},
      {"install", client.install(), false},
      {"install_service", client.install_service(), false},
      {"reboot_for_user", client.reboot_for_user("alice", "secret"), false},
      {"start_service", client.start_service(), false},
      {"is_service_installed", client.is_service_installed(), false},
      {"is_service_disabled", client.is_service_disabled(), false},
      {"is_autostart_enabled", client.is_autostart_enabled(), false},
      {"check_global_settings_auth", client.check_global_settings_auth(), false},
      {"is_app_installed", client.is_app_installed(), false},
      {"installed_app_version", client.installed_app_version(major, minor, patch), false},
      {"needs_update", client.needs_update(), true},
      {"is_current_version_installed", client.is_current_version_installed(), false},
      {"runs_from_applications", client.runs_from_applications(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.answer, c.expected) << c.operation;
  EXPECT_TRUE(client.helper_version().empty());
  EXPECT_EQ(client.set_darkwake_mode(0), -1);
  client.set_autostart(true);
  client.uninstall();
  // Outputs untouched on failure.
  EXPECT_EQ(major + minor + patch, 21u);
  // No retries, no waits: the whole round is far below one retry's 0.2 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

TEST(helper_tool_client, label_and_applications_folder) {
  EXPECT_STREQ(helper_tool_client_t::helper_label_by_product("a_b").c_str(),
               "com.quellmark.a-b.Helper");
  EXPECT_STREQ(helper_tool_client_t::helper_label_by_product("Korvane").c_str(),
               "com.quellmark.Korvane.Helper");
  helper_tool_client_t client;
  platform::set_executable_path_override("/Applications/Korvane.app/Contents/MacOS/korvane");
  EXPECT_TRUE(client.runs_from_applications());
  platform::set_executable_path_override("/usr/bin/korvane");
  EXPECT_FALSE(client.runs_from_applications());
  platform::set_executable_path_override(std::nullopt);
}

}  // namespace
}  // namespace app
