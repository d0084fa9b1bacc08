#include "app/platform/helper_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/platform/command_runner_test_util.h"
#include "app/platform/external_commands.h"
#include "app/platform/protected_settings.h"
#include "config/store/config_test_util.h"
#include "platform/root_test_util.h"

namespace app {
namespace {

using testing::recording_runner_t;

TEST(helper_commands, each_command_has_its_admin_only_action_in_the_shipped_policy) {
  const std::string policy =
      config_test::read_text(KORVANE_RESOURCES_DIR "/packaging/korvane.policy.in");
  ASSERT_FALSE(policy.empty());
  for (const helper_command_t& command : helper_commands) {
    const std::string id = helper_action_id(command);
    EXPECT_EQ(id.rfind("com.quellmark.korvane.helper.", 0), 0u) << id;
    const std::size_t at = policy.find("<action id=\"" + id + "\">");
    ASSERT_NE(at, std::string::npos) << id;
    const std::string action = policy.substr(at, policy.find("</action>", at) - at);
    EXPECT_NE(action.find(std::string("<message>") + command.description + "</message>"),
              std::string::npos)
        << id;
    EXPECT_NE(action.find(std::string(">") + command.option + "</annotate>"), std::string::npos);
    for (const char* answer : {"allow_any", "allow_inactive", "allow_active"})
      EXPECT_NE(action.find(std::string("<") + answer + ">auth_admin</" + answer + ">"),
                std::string::npos)
          << id << " " << answer;
    EXPECT_EQ(helper_command_of_option(command.option), &command);
  }
  EXPECT_EQ(helper_command_of_option("--helper"), nullptr);
  EXPECT_EQ(helper_command_of_option(nullptr), nullptr);
  const command_argv_t expected = {"/usr/bin/pkexec", "/usr/lib/korvane/korvane",
                                   "--helper-install", "/home/a/korvane.deb"};
  EXPECT_EQ(pkexec_line(helper_commands[0], "/usr/lib/korvane/korvane", {"/home/a/korvane.deb"}),
            expected);
}

struct helper_test : platform::test::test_root_t {
  void SetUp() override {
    test_root_t::SetUp();
    // The unlock reads the kernel's process facts through the root.
    link_directory("proc", "/proc");
    std::filesystem::create_directories(root_ / "var/tmp");
    package = (root_ / "korvane_9.0.0_amd64.deb").string();
    std::ofstream(package) << "!<arch>\npretend package bytes";
    ::chmod(package.c_str(), 0644);
  }
  bool private_copies_left() const { return !std::filesystem::is_empty(root_ / "var/tmp"); }
  std::string package;
  recording_runner_t runner;
};

TEST_F(helper_test, the_service_is_enabled_and_started_through_systemctl) {
  helper_tool_t helper(runner, 1000);
  EXPECT_EQ(helper.install_service(), helper_status_t::done);
  const std::vector<command_argv_t> expected = {
      {system_tool("/usr/bin/systemctl"), "enable", "korvane.service"},
      {system_tool("/usr/bin/systemctl"), "start", "korvane.service"}};
  EXPECT_EQ(runner.lines(), expected);
  runner.answer(recording_runner_t::failed(1));
  EXPECT_EQ(helper.install_service(), helper_status_t::failed);
}

TEST_F(helper_test, a_package_others_can_write_or_that_is_a_link_is_refused) {
  helper_tool_t helper(runner, 1000);
  ::chmod(package.c_str(), 0664);
  EXPECT_EQ(helper.install_package(package, false), helper_status_t::unsafe_package);
  ::chmod(package.c_str(), 0646);
  EXPECT_EQ(helper.install_package(package, false), helper_status_t::unsafe_package);
  ::chmod(package.c_str(), 0644);
  const std::string link = (root_ / "link.deb").string();
  std::filesystem::create_symlink(package, link);
  EXPECT_EQ(helper.install_package(link, false), helper_status_t::unsafe_package);
  EXPECT_EQ(helper.install_package((root_ / "missing.deb").string(), false),
            helper_status_t::unsafe_package);
  if (::geteuid() == 0) {
    // Another user's file, even read-only, is not the caller's to install.
    ASSERT_EQ(::chown(package.c_str(), 1001, 1001), 0);
    EXPECT_EQ(helper.install_package(package, false), helper_status_t::unsafe_package);
  }
  EXPECT_TRUE(runner.lines().empty());
  EXPECT_FALSE(private_copies_left());
}

TEST_F(helper_test, only_this_programs_package_is_installed_from_a_private_copy) {
  helper_tool_t helper(runner, 0);
  runner.answer(recording_runner_t::ok("korvane\n"));
  runner.answer(recording_runner_t::ok("9.0.0\n"));
  runner.answer(recording_runner_t::failed(1));  // nothing installed
  EXPECT_EQ(helper.install_package(package, false), helper_status_t::done);
  const std::vector<command_argv_t> lines = runner.lines();
  ASSERT_EQ(lines.size(), 4u);
  const std::string copy = lines[0][2];
  EXPECT_EQ(copy.rfind((root_ / "var/tmp/korvane-helper-").string(), 0), 0u) << copy;
  EXPECT_EQ(lines[0],
            (command_argv_t{system_tool("/usr/bin/dpkg-deb"), "--field", copy, "Package"}));
  EXPECT_EQ(lines[1],
            (command_argv_t{system_tool("/usr/bin/dpkg-deb"), "--field", copy, "Version"}));
  EXPECT_EQ(lines[2], (command_argv_t{system_tool("/usr/bin/dpkg-query"), "--show",
                                      "--showformat=${Version}", "korvane"}));
  EXPECT_EQ(lines[3], (command_argv_t{system_tool("/usr/bin/dpkg"), "--install", copy}));
  EXPECT_FALSE(private_copies_left());

  recording_runner_t other;
  helper_tool_t second(other, 0);
  other.answer(recording_runner_t::ok("someone-else\n"));
  EXPECT_EQ(second.install_package(package, false), helper_status_t::not_our_package);
  EXPECT_EQ(other.lines().size(), 1u);
  EXPECT_FALSE(private_copies_left());
}

TEST_F(helper_test, a_downgrade_the_user_did_not_choose_is_refused) {
  const auto answers = [](recording_runner_t& r) {
    r.answer(recording_runner_t::ok("korvane\n"));
    r.answer(recording_runner_t::ok("9.0.0\n"));
    r.answer(recording_runner_t::ok("9.1.0"));
  };
  helper_tool_t helper(runner, 0);
  answers(runner);
  runner.answer(recording_runner_t::ok(""));  // 9.0.0 lt 9.1.0
  EXPECT_EQ(helper.install_package(package, false), helper_status_t::downgrade);
  const std::vector<command_argv_t> lines = runner.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], (command_argv_t{system_tool("/usr/bin/dpkg"), "--compare-versions", "9.0.0",
                                      "lt", "9.1.0"}));

  recording_runner_t chosen;
  helper_tool_t again(chosen, 0);
  answers(chosen);
  EXPECT_EQ(again.install_package(package, true), helper_status_t::done);
  ASSERT_EQ(chosen.lines().size(), 4u);
  EXPECT_EQ(chosen.lines()[3][1], "--install");

  recording_runner_t newer;
  helper_tool_t update(newer, 0);
  answers(newer);
  newer.answer(recording_runner_t::failed(1));  // not older
  EXPECT_EQ(update.install_package(package, false), helper_status_t::done);
  ASSERT_EQ(newer.lines().size(), 5u);
  EXPECT_EQ(newer.lines()[4][1], "--install");
  EXPECT_FALSE(private_copies_left());
}

struct settings_request_test : helper_test {
  void SetUp() override {
    helper_test::SetUp();
    dir = root_ / "etc/korvane";
    std::filesystem::create_directories(dir);
    request = (root_ / "request").string();
  }
  void TearDown() override {
    for (const char* name : {"system.conf", "service.conf"})
      config_test::forget_file_mutex((dir / name).string());
    helper_test::TearDown();
  }
  void write_request(const std::string& text, mode_t mode = 0600) {
    std::ofstream(request, std::ios::trunc) << text;
    ::chmod(request.c_str(), mode);
  }
  std::string file(const char* name) const { return config_test::read_text((dir / name).string()); }
  helper_status_t write(uid_t caller) {
    helper_tool_t helper(runner, caller, dir.string());
    return helper.write_global_settings(request);
  }
  std::filesystem::path dir;
  std::string request;
};

TEST_F(settings_request_test, a_good_request_is_written_into_both_files) {
  std::ofstream(dir / "system.conf") << "tq.security.frontend_clipboard=1\ntq.other.kept=yes\n";
  write_request(format_protected_request(
      {{6, "tq.security.frontend_clipboard", "", true},
       {6, "tq.security.permission_profiles.define.p1", "Line one\nand = two", false},
       {8, "tq.tqnet.pwd_hash", "abcd", false}}));
  EXPECT_EQ(write(::getuid()), helper_status_t::done);
  const std::string system = file("system.conf");
  EXPECT_EQ(system.find("frontend_clipboard"), std::string::npos) << system;
  EXPECT_NE(system.find("tq.other.kept=yes"), std::string::npos) << system;
  EXPECT_NE(system.find("tq.security.permission_profiles.define.p1=Line one\\nand = two"),
            std::string::npos)
      << system;
  EXPECT_NE(file("service.conf").find("tq.tqnet.pwd_hash=abcd"), std::string::npos);
  EXPECT_TRUE(runner.lines().empty());
}

TEST_F(settings_request_test, requests_not_the_callers_own_private_file_are_refused) {
  const std::string good = format_protected_request({{6, "tq.security.frontend_clipboard", "1"}});
  write_request(good);
  // Of another user than the caller.
  EXPECT_EQ(write(::getuid() + 1), helper_status_t::refused);
  // Readable by the group or others.
  write_request(good, 0640);
  EXPECT_EQ(write(::getuid()), helper_status_t::refused);
  write_request(good, 0604);
  EXPECT_EQ(write(::getuid()), helper_status_t::refused);
  // A link to the caller's good file.
  write_request(good);
  const std::string link = (root_ / "link").string();
  std::filesystem::create_symlink(request, link);
  EXPECT_EQ(helper_tool_t(runner, ::getuid(), dir.string()).write_global_settings(link),
            helper_status_t::refused);
  EXPECT_EQ(helper_tool_t(runner, ::getuid(), dir.string()).write_global_settings(dir.string()),
            helper_status_t::refused);
  EXPECT_EQ(helper_tool_t(runner, ::getuid(), dir.string())
                .write_global_settings((root_ / "missing").string()),
            helper_status_t::refused);
  // Larger than the cap, though each line is good.
  std::string big;
  for (int i = 0; big.size() <= protected_request_limit; ++i) {
    big += format_protected_request(
        {{6, "tq.security.permission_profiles.define.p" + std::to_string(i), "x"}});
  }
  write_request(big);
  EXPECT_EQ(write(::getuid()), helper_status_t::refused);
  EXPECT_FALSE(std::filesystem::exists(dir / "system.conf"));
}

TEST_F(settings_request_test, a_request_naming_any_other_key_is_refused_whole) {
  const struct {
    const char* text;
  } cases[] = {
      {"set 6 tq.security.frontend_clipboard=1\nset 6 tq.tqnet.relay_host=evil\n"},
      {"set 6 tq.tqnet.pkey=secret\n"},
      {"set 7 tq.security.frontend_clipboard=1\n"},
      {"set 6 tq.security.permission_profiles.=1\n"},
      {"set 6 tq.security.frontend_clipboard=1\nremove 6 tq.security.frontend_clipboard=\n"},
      {"remove 6 tq.security.frontend_clipboard=1\n"},
      {"set 6 tq.security.frontend_clipboard=1"},
      {"put 6 tq.security.frontend_clipboard=1\n"},
      {"set 6 tq.security.frontend_clipboard\n"},
  };
  for (const auto& c : cases) {
    write_request(c.text);
    EXPECT_EQ(write(::getuid()), helper_status_t::refused) << c.text;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "system.conf"));
}

TEST(protected_settings, a_request_reads_back_as_written) {
  const protected_changes_t changes = {
      {6, "tq.security.sess.lock_remote_account", "0", false},
      {8, "tq.tqnet.pwd_salt", "", true},
      {6, "tq.security.permission_profiles.define.p2", " tabs\tand\\slashes ", false}};
  protected_changes_t back;
  std::string error;
  ASSERT_TRUE(parse_protected_request(format_protected_request(changes), back, error)) << error;
  EXPECT_EQ(back, changes);
  EXPECT_TRUE(parse_protected_request("", back, error));
  EXPECT_TRUE(back.empty());
}

TEST_F(helper_test, the_helper_mode_takes_only_its_own_lines) {
  if (::geteuid() != 0) GTEST_SKIP() << "the helper runs as root";
  const auto run = [&](std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return run_helper_mode(static_cast<int>(args.size()), argv.data(), runner);
  };
  EXPECT_EQ(run({"korvane", "--helper-install-service"}), 0);
  EXPECT_EQ(runner.lines().size(), 2u);
  const int refused = static_cast<int>(helper_status_t::refused);
  EXPECT_EQ(run({"korvane", "--helper-install-service", "extra"}), refused);
  EXPECT_EQ(run({"korvane", "--helper"}), refused);
  EXPECT_EQ(run({"korvane"}), refused);
  EXPECT_EQ(run({"korvane", "--helper-install"}), refused);
  EXPECT_EQ(run({"korvane", "--helper-install", package, "--force"}), refused);
  EXPECT_EQ(run({"korvane", "--helper-global-settings"}), 0);
  EXPECT_EQ(run({"korvane", "--helper-global-settings", package, "extra"}), refused);
  // Not a request of the caller root.
  EXPECT_EQ(run({"korvane", "--helper-global-settings", package}), refused);
  ::setenv("PKEXEC_UID", "12x", 1);
  EXPECT_EQ(run({"korvane", "--helper-global-settings"}), refused);
  ::setenv("PKEXEC_UID", "1000", 1);
  // The asking process (this test's parent) is root's, not the caller's.
  EXPECT_EQ(run({"korvane", "--helper-global-settings"}),
            static_cast<int>(helper_status_t::failed));
  ::chmod(package.c_str(), 0664);
  EXPECT_EQ(run({"korvane", "--helper-install", package}),
            static_cast<int>(helper_status_t::unsafe_package));
  ::unsetenv("PKEXEC_UID");
  EXPECT_EQ(runner.lines().size(), 2u);
}

// The real executable: the helper's lines start no role, and a user other
// than root is refused before anything runs.
TEST(helper_mode, the_executable_refuses_the_helper_to_anyone_but_root) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run it as another user";
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    const char* argv[] = {KORVANE_EXECUTABLE, "--helper-install-service", nullptr};
    ::execv(argv[0], const_cast<char**>(argv));
    ::_exit(101);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(helper_status_t::not_root));
}

// The real executable as pkexec starts it for root: the request goes into
// the test root's system-wide file; one others may read is refused.
TEST_F(settings_request_test, the_executable_writes_a_request_of_its_caller) {
  if (::geteuid() != 0) GTEST_SKIP() << "the helper runs as root";
  const auto run = [&] {
    const pid_t child = ::fork();
    if (child == 0) {
      ::setenv("KORVANE_ROOT", root_.c_str(), 1);
      ::setenv("PKEXEC_UID", "0", 1);
      const char* argv[] = {KORVANE_EXECUTABLE, "--helper-global-settings", request.c_str(),
                            nullptr};
      ::execv(argv[0], const_cast<char**>(argv));
      ::_exit(101);
    }
    int status = 0;
    if (child <= 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  };
  write_request(format_protected_request({{6, "tq.security.frontend_clipboard", "1"}}), 0644);
  EXPECT_EQ(run(), static_cast<int>(helper_status_t::refused));
  EXPECT_FALSE(std::filesystem::exists(dir / "system.conf"));
  ::chmod(request.c_str(), 0600);
  EXPECT_EQ(run(), static_cast<int>(helper_status_t::done));
  EXPECT_NE(file("system.conf").find("tq.security.frontend_clipboard=1"), std::string::npos);
}

}  // namespace
}  // namespace app
