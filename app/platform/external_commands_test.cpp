#include "app/platform/external_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/platform/command_runner_test_util.h"
#include "app/platform/tree_change.h"
#include "base/files/temp_dir_test_util.h"
#include "base/process/child_reservations.h"
#include "platform/child_process_test_util.h"
#include "platform/executable.h"
#include "platform/paths.h"

namespace app {
namespace {

using testing::recording_runner_t;
namespace fs = std::filesystem;

TEST(external_commands, every_service_action_is_systemctl_of_the_programs_unit) {
  recording_runner_t runner;
  external_commands_t commands(runner);
  const std::string unit = external_commands_t::service_unit();
  EXPECT_EQ(unit, "korvane.service");
  EXPECT_TRUE(commands.load_service());
  EXPECT_TRUE(commands.unload_service());
  EXPECT_TRUE(commands.start_service());
  EXPECT_TRUE(commands.stop_service());
  EXPECT_TRUE(commands.set_enable_service(true));
  EXPECT_TRUE(commands.set_enable_service(false));
  EXPECT_TRUE(commands.service_state().has_value());
  const std::vector<command_argv_t> expected = {
      {"/usr/bin/systemctl", "enable", unit},
      {"/usr/bin/systemctl", "disable", unit},
      {"/usr/bin/systemctl", "start", unit},
      {"/usr/bin/systemctl", "stop", unit},
      {"/usr/bin/systemctl", "enable", unit},
      {"/usr/bin/systemctl", "disable", unit},
      {"/usr/bin/systemctl", "show", "--property=LoadState,UnitFileState,ActiveState", unit},
  };
  EXPECT_EQ(runner.lines(), expected);
  for (auto limit : runner.limits()) EXPECT_EQ(limit, external_commands_t::tool_limit);
  EXPECT_TRUE(runner.detached().empty());
}

TEST(external_commands, a_failing_tool_answers_false) {
  recording_runner_t runner;
  external_commands_t commands(runner);
  runner.answer(recording_runner_t::failed(5));
  EXPECT_FALSE(commands.start_service());
  command_result_t killed;
  killed.started = true;
  killed.timed_out = true;
  runner.answer(killed);
  EXPECT_FALSE(commands.stop_service());
  runner.answer(command_result_t{});  // never started
  EXPECT_FALSE(commands.service_state().has_value());
}

TEST(external_commands, the_unit_state_comes_from_systemctl_show) {
  const struct {
    const char* output;
    bool installed, enabled, running, disabled;
  } cases[] = {
      {"LoadState=loaded\nUnitFileState=enabled\nActiveState=active\n", true, true, true, false},
      {"LoadState=loaded\nUnitFileState=disabled\nActiveState=inactive\n", true, false, false,
       true},
      {"LoadState=loaded\nUnitFileState=enabled\nActiveState=failed", true, true, false, false},
      {"LoadState=not-found\nUnitFileState=\nActiveState=inactive\n", false, false, false, false},
      {"", false, false, false, false},
  };
  for (const auto& c : cases) {
    recording_runner_t runner;
    external_commands_t commands(runner);
    runner.answer(recording_runner_t::ok(c.output));
    runner.answer(recording_runner_t::ok(c.output));
    const auto state = commands.service_state();
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->installed, c.installed) << c.output;
    EXPECT_EQ(state->enabled, c.enabled) << c.output;
    EXPECT_EQ(state->running, c.running) << c.output;
    EXPECT_EQ(commands.is_service_disabled(), c.disabled) << c.output;
  }
}

TEST(external_commands, a_relaunch_starts_the_own_executable_detached) {
  recording_runner_t runner;
  external_commands_t commands(runner);
  platform::set_executable_path_override(std::string("/opt/korvane/bin/korvane"));
  EXPECT_TRUE(commands.relaunch({"--frontend"}));
  platform::set_executable_path_override(std::nullopt);
  const std::vector<command_argv_t> expected = {{"/opt/korvane/bin/korvane", "--frontend"}};
  EXPECT_EQ(runner.detached(), expected);
  EXPECT_TRUE(runner.lines().empty());
}

TEST(external_commands, a_folder_opens_through_xdg_open_detached_and_only_by_absolute_path) {
  recording_runner_t runner;
  external_commands_t commands(runner);
  EXPECT_TRUE(commands.open_folder("/home/u/Downloads/2026-01-01 10:00:00.000"));
  // Anything else could be read as an option of the tool's.
  EXPECT_FALSE(commands.open_folder("--help"));
  EXPECT_FALSE(commands.open_folder(""));
  const std::vector<command_argv_t> expected = {
      {platform::system_path("/usr/bin/xdg-open"), "/home/u/Downloads/2026-01-01 10:00:00.000"}};
  EXPECT_EQ(runner.detached(), expected);
  EXPECT_TRUE(runner.lines().empty());
}

TEST(external_commands, a_mail_goes_through_xdg_email_with_a_fixed_line_and_a_plain_address) {
  recording_runner_t runner;
  external_commands_t commands(runner);
  EXPECT_TRUE(commands.compose_mail("help@example.org", "Support request", "Hello",
                                    "/home/u/.korvane/korvane.trace"));
  EXPECT_TRUE(commands.compose_mail("help@example.org", "s", "b", ""));
  for (const char* address : {"", "--help", "a b@example.org", "nobody"}) {
    EXPECT_FALSE(commands.compose_mail(address, "s", "b", "")) << address;
  }
  EXPECT_FALSE(commands.compose_mail("help@example.org", "s", "b", "relative.trace"));
  const std::string tool = platform::system_path("/usr/bin/xdg-email");
  const std::vector<command_argv_t> expected = {
      {tool, "--utf8", "--subject", "Support request", "--body", "Hello", "--attach",
       "/home/u/.korvane/korvane.trace", "help@example.org"},
      {tool, "--utf8", "--subject", "s", "--body", "b", "help@example.org"}};
  EXPECT_EQ(runner.detached(), expected);
}

TEST(external_commands, what_this_system_has_no_tool_for_answers_false_without_running_one) {
  recording_runner_t runner;
  external_commands_t commands(runner);
  EXPECT_FALSE(commands.eject_disk_image("/media/korvane"));
  EXPECT_FALSE(commands.remove_open_warning("/opt/korvane"));
  EXPECT_FALSE(commands.reset_system_permissions());
  EXPECT_FALSE(commands.detect_sleep_proxy(4));
  EXPECT_FALSE(commands.force_reboot_user("alice", "secret"));
  EXPECT_FALSE(commands.remove_authorization("right"));
  EXPECT_TRUE(runner.lines().empty());
  EXPECT_TRUE(runner.detached().empty());
}

TEST(external_commands, link_handlers_are_set_only_where_none_is) {
  recording_runner_t runner;
  external_commands_t commands(runner);
  runner.answer(recording_runner_t::ok("\n"));                       // korvane: none set
  runner.answer(recording_runner_t::ok(""));                         // setting it
  runner.answer(recording_runner_t::ok("other-program.desktop\n"));  // korvane-assist: taken
  EXPECT_TRUE(commands.register_link_handlers());
  const std::vector<command_argv_t> expected = {
      {"/usr/bin/xdg-mime", "query", "default", "x-scheme-handler/korvane"},
      {"/usr/bin/xdg-mime", "default", "korvane.desktop", "x-scheme-handler/korvane"},
      {"/usr/bin/xdg-mime", "query", "default", "x-scheme-handler/korvane-assist"},
  };
  EXPECT_EQ(runner.lines(), expected);

  recording_runner_t failing;
  external_commands_t again(failing);
  failing.answer(recording_runner_t::ok(""));
  failing.answer(recording_runner_t::failed(2));
  failing.answer(command_result_t{});  // xdg-mime missing
  EXPECT_FALSE(again.register_link_handlers());
  EXPECT_EQ(failing.lines().size(), 3u);
}

TEST(command_runner, a_tool_runs_without_a_shell_and_gives_its_status_and_output) {
  auto runner = make_process_command_runner();
  const command_result_t echo =
      runner->run({"/bin/echo", "a;b", "$(id)", "*"}, std::chrono::seconds(30));
  EXPECT_TRUE(echo.succeeded());
  EXPECT_EQ(echo.output, "a;b $(id) *\n");
  const command_result_t no = runner->run({"/bin/false"}, std::chrono::seconds(30));
  EXPECT_TRUE(no.started);
  EXPECT_EQ(no.status, 1);
  EXPECT_FALSE(no.succeeded());
  EXPECT_FALSE(runner->run({"echo", "relative"}, std::chrono::seconds(30)).started);
  EXPECT_FALSE(runner->run({}, std::chrono::seconds(30)).started);
  EXPECT_FALSE(runner->run({"/nonexistent/tool"}, std::chrono::seconds(30)).succeeded());
}

// The role processes reap ended children from their SIGCHLD handlers; a
// tool's status still reaches its waiter, and the others are reaped.
TEST(command_runner, the_process_reaper_leaves_the_tools_status) {
  struct sigaction reaper {
  }, before{};
  reaper.sa_handler = [](int) { base::reap_unreserved_children(); };
  sigemptyset(&reaper.sa_mask);
  reaper.sa_flags = SA_RESTART;
  ASSERT_EQ(::sigaction(SIGCHLD, &reaper, &before), 0);
  auto runner = make_process_command_runner();
  for (int i = 0; i < 5; ++i) {
    const command_result_t no = runner->run({"/bin/false"}, std::chrono::seconds(30));
    EXPECT_TRUE(no.started);
    EXPECT_EQ(no.status, 1);
    const command_result_t yes = runner->run({"/bin/true"}, std::chrono::seconds(30));
    EXPECT_TRUE(yes.succeeded());
  }
  const pid_t other = ::fork();
  if (other == 0) ::_exit(0);
  ASSERT_GT(other, 0);
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = ::kill(other, 0) != 0;  // reaped, not a zombie
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
  ::sigaction(SIGCHLD, &before, nullptr);
}

TEST(command_runner, a_tool_past_its_limit_is_killed) {
  auto runner = make_process_command_runner();
  const auto start = std::chrono::steady_clock::now();
  const command_result_t slow = runner->run({"/bin/sleep", "60"}, std::chrono::milliseconds(200));
  EXPECT_TRUE(slow.started);
  EXPECT_TRUE(slow.timed_out);
  EXPECT_FALSE(slow.succeeded());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(command_runner, output_is_bounded) {
  auto runner = make_process_command_runner();
  const command_result_t big =
      runner->run({"/usr/bin/head", "-c", "1000000", "/dev/zero"}, std::chrono::seconds(30));
  EXPECT_TRUE(big.started);
  EXPECT_EQ(big.output.size(), command_output_limit);
}

TEST(command_runner, a_detached_tool_starts_in_a_session_of_its_own) {
  base::test::temp_dir_t dir;
  const std::string mark = dir.path() + "/stat";
  auto runner = make_process_command_runner();
  // The shell's own /proc line: its session is the fourth field after the name.
  ASSERT_TRUE(runner->start_detached(
      {"/bin/sh", "-c", "cat /proc/$$/stat > " + mark + ".tmp && mv " + mark + ".tmp " + mark}));
  for (int i = 0; i < 500 && !fs::exists(mark); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ifstream in(mark);
  std::string line;
  std::getline(in, line);
  const std::size_t name_end = line.rfind(')');
  ASSERT_NE(name_end, std::string::npos) << line;
  std::istringstream fields(line.substr(name_end + 1));
  std::string state;
  long parent = 0, group = 0, session = 0;
  fields >> state >> parent >> group >> session;
  EXPECT_GT(session, 0);
  EXPECT_NE(session, static_cast<long>(::getsid(0)));
}

// Processes end by their executable's path: a copy of sleep elsewhere ends,
// the system's sleep does not.
TEST(external_commands, processes_end_by_executable_path_never_by_name) {
  base::test::temp_dir_t dir;
  const std::string copy = dir.path() + "/sleep";
  fs::copy_file("/bin/sleep", copy);
  ::chmod(copy.c_str(), 0755);
  char arg0[] = "sleep";
  char arg1[] = "60";
  char* argv[] = {arg0, arg1, nullptr};
  char* envp[] = {nullptr};
  const pid_t ours = platform::test::start_child_dying_with_parent(copy.c_str(), argv, envp, true);
  const pid_t other = platform::test::start_child_dying_with_parent("/bin/sleep", argv, envp, true);
  ASSERT_GT(ours, 0);
  ASSERT_GT(other, 0);
  // Both have exec'd once their exe links name the programs.
  for (int i = 0; i < 500; ++i) {
    std::error_code ignored;
    if (fs::read_symlink("/proc/" + std::to_string(ours) + "/exe", ignored) == copy) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  recording_runner_t runner;
  external_commands_t commands(runner);
  EXPECT_TRUE(commands.end_processes(copy, false));
  int status = 0;
  EXPECT_EQ(::waitpid(ours, &status, 0), ours);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(::waitpid(other, &status, WNOHANG), 0);
  EXPECT_TRUE(commands.end_processes(dir.path() + "/nothing-runs-this", true));
  ::kill(other, SIGKILL);
  ::waitpid(other, &status, 0);
  EXPECT_TRUE(runner.lines().empty());
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// tree/{a, sub/b, out -> ../outside, subout -> ../outdir} beside outside and outdir/c.
struct tree_t {
  tree_t() {
    fs::create_directories(top + "/sub");
    fs::create_directories(dir.path() + "/outdir");
    for (const std::string& file : {top + "/a", top + "/sub/b", outside, dir.path() + "/outdir/c"})
      std::ofstream(file) << "x";
    fs::create_symlink(outside, top + "/out");
    fs::create_symlink(dir.path() + "/outdir", top + "/subout");
    for (const std::string& path : {top, top + "/sub", top + "/a", top + "/sub/b", outside,
                                    dir.path() + "/outdir", dir.path() + "/outdir/c"})
      ::chmod(path.c_str(), fs::is_directory(path) ? 0755 : 0644);
  }
  base::test::temp_dir_t dir;
  std::string top = dir.path() + "/tree";
  std::string outside = dir.path() + "/outside";
};

TEST(external_commands, a_recursive_mode_change_stays_inside_its_tree) {
  tree_t tree;
  recording_runner_t runner;
  external_commands_t commands(runner);
  EXPECT_TRUE(commands.chmod(tree.top, 0700, true));
  EXPECT_EQ(mode_of(tree.top), 0755u);  // the top itself is left
  EXPECT_EQ(mode_of(tree.top + "/a"), 0700u);
  EXPECT_EQ(mode_of(tree.top + "/sub"), 0700u);
  EXPECT_EQ(mode_of(tree.top + "/sub/b"), 0700u);
  EXPECT_EQ(mode_of(tree.outside), 0644u);
  EXPECT_EQ(mode_of(tree.dir.path() + "/outdir"), 0755u);
  EXPECT_EQ(mode_of(tree.dir.path() + "/outdir/c"), 0644u);

  EXPECT_TRUE(commands.chmod(tree.top + "/a", 0600, false));
  EXPECT_EQ(mode_of(tree.top + "/a"), 0600u);
  EXPECT_FALSE(commands.chmod(tree.top + "/out", 0600, false));  // a link is not followed
  EXPECT_EQ(mode_of(tree.outside), 0644u);
  EXPECT_FALSE(commands.chmod(tree.top + "/subout", 0600, true));
  EXPECT_EQ(mode_of(tree.dir.path() + "/outdir/c"), 0644u);
  EXPECT_FALSE(commands.chmod(tree.dir.path() + "/missing", 0600, true));
}

// A mode without search permission on a folder still reaches what is below it.
TEST(external_commands, a_recursive_mode_change_reaches_below_folders_it_closes) {
  tree_t tree;
  EXPECT_TRUE(change_mode(tree.top, 0000, true));
  EXPECT_EQ(mode_of(tree.top + "/sub"), 0000u);
  ::chmod((tree.top + "/sub").c_str(), 0700);
  EXPECT_EQ(mode_of(tree.top + "/sub/b"), 0000u);
  EXPECT_TRUE(change_mode(tree.top, 0755, true));
}

uid_t owner_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_uid;
}

TEST(external_commands, a_recursive_owner_change_stays_inside_its_tree) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  tree_t tree;
  recording_runner_t runner;
  external_commands_t commands(runner);
  const std::uint32_t nobody = external_commands_t::uid("nobody");
  ASSERT_NE(nobody, 0xFFFFFFFFu);
  EXPECT_TRUE(commands.chown(tree.top, "nobody", "root", true));
  EXPECT_EQ(owner_of(tree.top), 0u);
  for (const char* inside : {"/a", "/sub", "/sub/b", "/out", "/subout"})
    EXPECT_EQ(owner_of(tree.top + inside), nobody) << inside;
  EXPECT_EQ(owner_of(tree.outside), 0u);
  EXPECT_EQ(owner_of(tree.dir.path() + "/outdir"), 0u);
  EXPECT_EQ(owner_of(tree.dir.path() + "/outdir/c"), 0u);
  EXPECT_FALSE(commands.chown(tree.top + "/out", "root", "root", false));
  EXPECT_EQ(owner_of(tree.top + "/out"), nobody);
}

TEST(external_commands, unknown_users_and_groups_change_nothing) {
  tree_t tree;
  recording_runner_t runner;
  external_commands_t commands(runner);
  EXPECT_EQ(external_commands_t::uid(""), 0xFFFFFFFFu);
  EXPECT_EQ(external_commands_t::uid("no-such-user-korvane"), 0xFFFFFFFFu);
  EXPECT_EQ(external_commands_t::gid(""), 0xFFFFFFFFu);
  EXPECT_EQ(external_commands_t::gid("no-such-group-korvane"), 0xFFFFFFFFu);
  EXPECT_EQ(external_commands_t::uid("root"), 0u);
  EXPECT_EQ(external_commands_t::gid("root"), 0u);
  const uid_t before = owner_of(tree.top + "/a");
  EXPECT_FALSE(commands.chown(tree.top, "no-such-user-korvane", "root", true));
  EXPECT_FALSE(commands.chown(tree.top, "root", "", true));
  EXPECT_EQ(owner_of(tree.top + "/a"), before);
}

TEST(external_commands, the_support_queue_string_is_the_executables_user_attribute) {
  const struct {
    const char* value;
    const char* id;
  } cases[] = {{"sqp_abc", "abc"}, {"sqp_", ""}, {"abc", ""}, {"SQP_abc", ""}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(support_queue_id_of(c.value), c.id) << c.value;

  base::test::temp_dir_t dir;
  const std::string file = dir.path() + "/korvane";
  std::ofstream(file) << "x";
  EXPECT_EQ(external_commands_t::support_queue_string(file), "");
  EXPECT_FALSE(external_commands_t::remove_support_queue_attr(file));
  const char value[] = "sqp_x7k2";
  if (::setxattr(file.c_str(), "user.com.apple.application-instance", value, sizeof value - 1, 0) !=
      0)
    GTEST_SKIP() << "no user attributes on this file system";
  EXPECT_EQ(external_commands_t::support_queue_string(file), "x7k2");
  EXPECT_TRUE(external_commands_t::remove_support_queue_attr(file));
  EXPECT_EQ(external_commands_t::support_queue_string(file), "");
}

}  // namespace
}  // namespace app
