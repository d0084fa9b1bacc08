#include "app/platform/helper_tool_client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "app/platform/command_runner_test_util.h"
#include "app/platform/external_commands.h"
#include "config/store/config_test_util.h"
#include "platform/executable.h"
#include "platform/root_test_util.h"

namespace app {
namespace {

using testing::recording_runner_t;

struct helper_client_test : platform::test::test_root_t {
  // What the package lays out, and pkexec: `pkexec_body` is its shell text.
  void install_helper_files(const std::string& pkexec_body = "exit 0\n") {
    for (const std::string& path :
         {helper_tool_client_t::installed_executable(), helper_tool_client_t::policy_file(),
          system_tool("/usr/bin/pkexec")})
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(helper_tool_client_t::installed_executable()) << "#!/bin/sh\n";
    std::ofstream(helper_tool_client_t::policy_file()) << "<policyconfig/>\n";
    const std::string pkexec = system_tool("/usr/bin/pkexec");
    std::ofstream(pkexec) << "#!/bin/sh\n" << pkexec_body;
    ::chmod(pkexec.c_str(), 0755);
  }
  recording_runner_t runner;
};

TEST_F(helper_client_test, without_a_helper_every_operation_answers_at_once_and_runs_no_pkexec) {
  const auto start = std::chrono::steady_clock::now();
  helper_tool_client_t client(&runner);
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
      {"is_installed by its files", client.is_installed(true), false},
      {"install_helper", client.install_helper(), false},
      {"uninstall_with_script", client.uninstall_with_script(), false},
      {"install_package", client.install_package("/tmp/k.deb", false), false},
      {"install_service", client.install_service(), false},
      {"reboot_for_user", client.reboot_for_user("alice", "secret"), false},
      {"start_service", client.start_service(), false},
      {"check_global_settings_auth", client.check_global_settings_auth(), false},
      // The package database knows nothing of the program (an empty answer).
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
  for (const command_argv_t& line : runner.lines())
    EXPECT_EQ(line.at(0), system_tool("/usr/bin/dpkg-query"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(helper_client_test, each_command_is_pkexec_of_the_installed_executable_with_its_option) {
  install_helper_files();
  helper_tool_client_t client(&runner);
  ASSERT_TRUE(client.connect());
  EXPECT_TRUE(client.install_package("/home/a/korvane_9.0.0_amd64.deb", false));
  EXPECT_TRUE(client.install_package("/home/a/korvane_8.0.0_amd64.deb", true));
  EXPECT_TRUE(client.install_service());
  EXPECT_TRUE(client.start_service());
  EXPECT_TRUE(client.check_global_settings_auth());
  client.uninstall();
  const std::string pkexec = system_tool("/usr/bin/pkexec");
  const std::string self = system_tool("/usr/lib/korvane/korvane");
  const std::vector<command_argv_t> expected = {
      {pkexec, self, "--helper-install", "/home/a/korvane_9.0.0_amd64.deb"},
      {pkexec, self, "--helper-install", "/home/a/korvane_8.0.0_amd64.deb", "--allow-downgrade"},
      {pkexec, self, "--helper-install-service"},
      {pkexec, self, "--helper-install-service"},
      {pkexec, self, "--helper-global-settings"},
      {pkexec, self, "--helper-uninstall"},
  };
  EXPECT_EQ(runner.lines(), expected);
  for (const std::chrono::milliseconds limit : runner.limits())
    EXPECT_EQ(limit, helper_tool_client_t::command_limit);
  // A refused password (pkexec's 126) or a helper's refusal is a failure.
  runner.answer(recording_runner_t::failed(126));
  EXPECT_FALSE(client.install_service());
  runner.answer(recording_runner_t::failed(6));
  EXPECT_FALSE(client.install_package("/home/a/old.deb", false));
}

TEST_F(helper_client_test, the_installed_version_is_the_package_databases) {
  install_helper_files();
  helper_tool_client_t client(&runner);
  runner.answer(recording_runner_t::ok("9.0.0\n"));
  EXPECT_TRUE(client.is_installed(false));
  runner.answer(recording_runner_t::ok("9.0.0"));
  EXPECT_TRUE(client.is_current_version_installed());
  runner.answer(recording_runner_t::ok("8.4.1"));
  EXPECT_TRUE(client.needs_update());
  runner.answer(recording_runner_t::ok(""));
  EXPECT_FALSE(client.is_installed(false));
  EXPECT_TRUE(client.is_installed(true));
  const command_argv_t query = {system_tool("/usr/bin/dpkg-query"), "--show",
                                "--showformat=${Version}", "korvane"};
  EXPECT_EQ(runner.lines().at(0), query);
}

TEST_F(helper_client_test, the_process_runner_starts_pkexec_from_its_path_with_the_fixed_line) {
  const std::string record = (root_ / "pkexec.log").string();
  const std::string status = (root_ / "pkexec.status").string();
  install_helper_files("for a in \"$@\"; do echo \"$a\" >> " + record + "; done\nexit $(cat " +
                       status + ")\n");
  std::ofstream(status) << "0\n";
  helper_tool_client_t client;
  EXPECT_TRUE(client.install_package("/home/a/korvane.deb", false));
  EXPECT_EQ(config_test::read_text(record), helper_tool_client_t::installed_executable() +
                                                "\n--helper-install\n/home/a/korvane.deb\n");
  std::ofstream(status) << "126\n";
  EXPECT_FALSE(client.install_service());
}

TEST(helper_tool_client, package_versions) {
  const struct {
    const char* text;
    bool parsed;
    std::uint32_t major, minor, patch;
  } cases[] = {
      {"9.0.0", true, 9, 0, 0},       {"1:9.10.3-2", true, 9, 10, 3},
      {"9.1", false, 0, 0, 0},        {"", false, 0, 0, 0},
      {"9.x.0", false, 0, 0, 0},      {"4294967296.0.0", false, 0, 0, 0},
      {"10.2.3~rc1", true, 10, 2, 3},
  };
  for (const auto& c : cases) {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    EXPECT_EQ(parse_package_version(c.text, major, minor, patch), c.parsed) << c.text;
    if (c.parsed) {
      EXPECT_EQ(std::tie(major, minor, patch), std::tie(c.major, c.minor, c.patch)) << c.text;
    }
  }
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
