#include "config/locations/data_locations.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "config/locations/data_locations_test_util.h"
#include "config/store/config_test_util.h"

namespace {

using config_test::backend;
using config_test::exists;
using config_test::frontend;
using config_test::mode_of;
using config_test::read_text;
using config_test::str;
using config_test::system_service;
using config_test::write_text;
namespace dl = app::data_locations;

struct stat_t {
  unsigned mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  bool link = false;
};

stat_t stat_of(const std::string& path) {
  struct stat info {};
  stat_t result;
  if (::lstat(path.c_str(), &info) != 0) return result;
  result.mode = info.st_mode & 07777;
  result.uid = info.st_uid;
  result.gid = info.st_gid;
  result.link = S_ISLNK(info.st_mode);
  return result;
}

class data_locations_setup_t : public config_test::root_fixture_t {};

TEST_F(data_locations_setup_t, user_process_without_system_install_keeps_everything_at_home) {
  as_user();
  ::mkdir((home_ + "/Movies").c_str(), 0755);
  ASSERT_TRUE(set_up(frontend, false));

  const std::string user = home_ + "/.korvane";
  EXPECT_EQ(str(dl::user_data_dir()), user);
  EXPECT_EQ(str(dl::system_data_dir()), user);
  EXPECT_EQ(str(dl::incoming_dir()), user + "/incoming");
  EXPECT_EQ(str(dl::desktop_dir()), home_ + "/Desktop");
  EXPECT_EQ(str(dl::temp_dir()), root_ + "/tmp");
  EXPECT_TRUE(dl::setup_done());

  EXPECT_EQ(mode_of(user), 0755u);
  // The settings files hold secrets: owner-only.
  for (const char* name : {"service.conf", "system.conf"}) {
    EXPECT_EQ(mode_of(user + "/" + name), 0600u) << name;
  }
  EXPECT_EQ(mode_of(user + "/connection_trace.txt"), 0644u);
  EXPECT_EQ(mode_of(user + "/incoming"), 0700u);
  EXPECT_EQ(mode_of(user + "/Korvane"), 0700u);
  const stat_t link = stat_of(home_ + "/Movies/korvane");
  ASSERT_TRUE(link.link);
  char target[4096] = {};
  ASSERT_GT(::readlink((home_ + "/Movies/korvane").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), user + "/Korvane");
}

TEST_F(data_locations_setup_t, system_service_as_root_owns_the_shared_directory) {
  // Left by an older installation with the administrators' group of
  // another system, which is "dialout" here.
  const std::string sys = root_ + "/etc/korvane";
  ::mkdir(sys.c_str(), 0775);
  ASSERT_EQ(::chown(sys.c_str(), 0, 20), 0);
  write_text(sys + "/connection_trace.txt", "");
  ::chmod((sys + "/connection_trace.txt").c_str(), 0664);
  ASSERT_EQ(::chown((sys + "/connection_trace.txt").c_str(), 0, 20), 0);

  ASSERT_TRUE(set_up(system_service, true));
  EXPECT_EQ(str(dl::system_data_dir()), sys);
  EXPECT_EQ(str(dl::user_data_dir()), home_ + "/.korvane");
  EXPECT_TRUE(dl::incoming_dir().empty());
  EXPECT_TRUE(dl::desktop_dir().empty());
  // The service does not make the user's directory.
  EXPECT_FALSE(exists(home_ + "/.korvane"));

  const stat_t dir = stat_of(sys);
  EXPECT_EQ(dir.mode, 0755u);
  EXPECT_EQ(dir.uid, 0u);
  EXPECT_EQ(dir.gid, 0u);
  for (const char* name : {"service.conf", "system.conf", "connection_trace.txt"}) {
    const stat_t file = stat_of(sys + "/" + name);
    EXPECT_EQ(file.mode, std::string(name) == "connection_trace.txt" ? 0644u : 0600u) << name;
    EXPECT_EQ(file.uid, 0u) << name;
    EXPECT_EQ(file.gid, 0u) << name;
  }
}

// A member of gid 20 (and of no other group of the files) as a real
// process: it may read the directory and the trace, and replace nothing.
TEST_F(data_locations_setup_t, a_member_of_group_20_cannot_replace_the_system_settings) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a child as another user";
  ASSERT_TRUE(set_up(system_service, true));
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod((root_ + "/etc").c_str(), 0755), 0);
  const std::string sys = root_ + "/etc/korvane";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const gid_t groups[] = {20};
    if (::setgroups(1, groups) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    // Each step a bit of the exit status: 0 is "nothing went through".
    int through = 0;
    if (::access(sys.c_str(), R_OK | X_OK) != 0) through |= 1;
    const int trace = ::open((sys + "/connection_trace.txt").c_str(), O_RDONLY | O_CLOEXEC);
    if (trace < 0) through |= 2;
    if (trace >= 0) ::close(trace);
    const int planted =
        ::open((sys + "/planted.conf").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (planted >= 0) through |= 4;
    if (::rename((sys + "/system.conf").c_str(), (sys + "/old.conf").c_str()) == 0) through |= 8;
    for (const char* name : {"/system.conf", "/connection_trace.txt"}) {
      const int file = ::open((sys + name).c_str(), O_WRONLY | O_CLOEXEC);
      if (file >= 0) through |= 16;
    }
    ::_exit(through);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: no read, 2: no trace, 4: planted a file, 8: moved system.conf, 16: wrote a file";
  EXPECT_FALSE(exists(sys + "/planted.conf"));
  EXPECT_TRUE(exists(sys + "/system.conf"));
}

TEST_F(data_locations_setup_t, existing_system_directory_gets_its_mode_back) {
  ::mkdir((root_ + "/etc/korvane").c_str(), 0700);
  write_text(root_ + "/etc/korvane/system.conf", "tq.a=1\n");
  // Left readable by every user by an older installation.
  ::chmod((root_ + "/etc/korvane/system.conf").c_str(), 0664);
  ASSERT_TRUE(set_up(system_service, true));
  EXPECT_EQ(mode_of(root_ + "/etc/korvane"), 0755u);
  EXPECT_EQ(mode_of(root_ + "/etc/korvane/system.conf"), 0600u);
  EXPECT_EQ(read_text(root_ + "/etc/korvane/system.conf"), "tq.a=1\n");
}

TEST_F(data_locations_setup_t, missing_system_files_fail_and_a_second_set_up_falls_back_home) {
  as_user();
  std::string failure;
  EXPECT_FALSE(set_up(frontend, true, &failure));
  EXPECT_EQ(failure, "sys_data_dir");
  EXPECT_FALSE(dl::setup_done());
  EXPECT_TRUE(dl::user_data_path("user.conf").empty());
  // Only checked: nothing was created in the system directory.
  EXPECT_FALSE(exists(root_ + "/etc/korvane/service.conf"));

  ASSERT_TRUE(set_up(frontend, false, &failure));
  EXPECT_EQ(str(dl::system_data_dir()), home_ + "/.korvane");
  EXPECT_TRUE(exists(home_ + "/.korvane/system.conf"));
}

TEST_F(data_locations_setup_t, present_system_files_are_only_checked) {
  as_user();
  ASSERT_TRUE(set_up(system_service, true));
  ASSERT_TRUE(set_up(frontend, true));
  EXPECT_EQ(str(dl::system_data_dir()), root_ + "/etc/korvane");
  EXPECT_EQ(str(dl::user_data_dir()), home_ + "/.korvane");
  EXPECT_FALSE(exists(home_ + "/.korvane/system.conf"));
}

// The decisions above are taken as a user while the kernel still sees root;
// here a child really runs as the user. The settings files of a system-wide
// installation are root's alone, and a user process must still find them.
TEST_F(data_locations_setup_t, a_real_user_process_accepts_owner_only_system_files) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a child as another user";
  ASSERT_TRUE(set_up(system_service, true));
  ASSERT_EQ(mode_of(root_ + "/etc/korvane/system.conf"), 0600u);
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  ASSERT_EQ(::chown(home_.c_str(), 1000, 1000), 0);
  const std::string expected_system = root_ + "/etc/korvane";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(1000) != 0 || ::setuid(1000) != 0) ::_exit(10);
    base::string_t failure;
    const bool ok = dl::setup(frontend, failure, true);
    if (!ok) ::_exit(str(failure) == "sys_data_dir" ? 11 : 12);
    ::_exit(str(dl::system_data_dir()) == expected_system ? 0 : 13);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "11: the check failed with sys_data_dir";
  // Only checked: the user process created nothing in the system directory
  // and nothing of the system files at home.
  EXPECT_FALSE(exists(home_ + "/.korvane/system.conf"));
}

TEST_F(data_locations_setup_t, nobody_at_the_console_puts_user_data_into_the_system_directory) {
  at_console(std::nullopt);
  for (const app::prog_mode_t& role : {system_service, frontend, backend}) {
    dl::reset();
    ASSERT_TRUE(set_up(role, true)) << role.get();
    EXPECT_EQ(str(dl::user_data_dir()), root_ + "/etc/korvane") << role.get();
    EXPECT_EQ(str(dl::system_data_dir()), root_ + "/etc/korvane") << role.get();
  }
}

TEST_F(data_locations_setup_t, unusable_home_fails_except_for_the_backend) {
  // A home below a regular file can never get its hidden directory.
  write_text(root_ + "/home/file", "");
  home_ = root_ + "/home/file/alice";
  as_user();
  ASSERT_TRUE(set_up(system_service, true));

  std::string failure;
  EXPECT_FALSE(set_up(frontend, true, &failure));
  EXPECT_EQ(failure, "user_data_dir");

  ASSERT_TRUE(set_up(backend, true, &failure));
  EXPECT_EQ(str(dl::user_data_dir()), root_ + "/etc/korvane");
  EXPECT_EQ(str(dl::incoming_dir()), root_ + "/etc/korvane/incoming");
}

TEST_F(data_locations_setup_t, unwritable_tmp_gives_the_user_directory) {
  as_user();
  ::chmod((root_ + "/tmp").c_str(), 0755);  // root's, and the process is not root
  ASSERT_TRUE(set_up(frontend, false));
  EXPECT_EQ(str(dl::temp_dir()), home_ + "/.korvane");
}

TEST_F(data_locations_setup_t, custom_prefix_names_every_directory) {
  base::set_key_prefix("xy");
  as_user();
  ::mkdir((home_ + "/Movies").c_str(), 0755);
  ASSERT_TRUE(set_up(frontend, false));
  EXPECT_EQ(str(dl::user_data_dir()), home_ + "/.korvane_xy");
  EXPECT_TRUE(stat_of(home_ + "/Movies/korvane_xy").link);

  ASSERT_TRUE(set_up(system_service, true));
  EXPECT_EQ(str(dl::system_data_dir()), root_ + "/etc/korvane_xy");
}

TEST_F(data_locations_setup_t, long_prefix_is_not_cut_in_directory_names) {
  const std::string prefix(40, 'p');
  base::set_key_prefix(prefix.c_str());
  ASSERT_TRUE(set_up(system_service, true));
  EXPECT_EQ(str(dl::system_data_dir()), root_ + "/etc/korvane_" + prefix);
}

TEST_F(data_locations_setup_t, movies_link_falls_back_to_videos_and_a_failure_is_not_fatal) {
  as_user();
  ASSERT_TRUE(set_up(frontend, false));  // neither Movies nor Videos: the link fails
  EXPECT_TRUE(dl::setup_done());
  dl::reset();
  ::mkdir((home_ + "/Videos").c_str(), 0755);
  ASSERT_TRUE(set_up(frontend, false));
  EXPECT_TRUE(stat_of(home_ + "/Videos/korvane").link);
}

TEST_F(data_locations_setup_t, root_process_makes_no_movies_link) {
  ::mkdir((home_ + "/Movies").c_str(), 0755);
  ASSERT_TRUE(set_up(frontend, false));
  EXPECT_FALSE(exists(home_ + "/Movies/korvane"));
}

// A command run as root while alice sits at the console: what it made in
// alice's home would be root's there, and alice's own processes could then
// neither log nor keep their settings. Only the system-wide service follows
// her, and root at the console has its own home anyway.
TEST_F(data_locations_setup_t, root_processes_keep_out_of_another_console_users_home) {
  const std::string root_home = root_ + "/root";
  ::mkdir(root_home.c_str(), 0700);
  platform::set_home_dir_source([&](const std::string& user) {
    if (user.empty() || user == "root") return root_home;
    return user == "alice" ? home_ : std::string();
  });
  for (const app::prog_mode_t& role : {frontend, backend}) {
    dl::reset();
    ASSERT_TRUE(set_up(role, false)) << role.get();
    EXPECT_EQ(str(dl::user_data_dir()), root_home + "/.korvane") << role.get();
    EXPECT_EQ(str(dl::system_data_dir()), root_home + "/.korvane") << role.get();
    EXPECT_EQ(str(dl::incoming_dir()), root_home + "/.korvane/incoming") << role.get();
    EXPECT_EQ(str(dl::desktop_dir()), root_home + "/Desktop") << role.get();
    // /var/log is missing below the root: the log falls back to a home.
    EXPECT_EQ(str(dl::trace_dir()), root_home + "/.korvane") << role.get();
  }
  EXPECT_FALSE(exists(home_ + "/.korvane"));

  ASSERT_TRUE(set_up(system_service, true));
  EXPECT_EQ(str(dl::user_data_dir()), home_ + "/.korvane");
  EXPECT_FALSE(exists(home_ + "/.korvane"));

  platform::set_console_user_source([]() -> std::optional<platform::console_user_t> {
    return platform::console_user_t{0, "root", false};
  });
  ASSERT_TRUE(set_up(frontend, false));
  EXPECT_EQ(str(dl::user_data_dir()), root_home + "/.korvane");
}

// A root process writing into its user directory must not be led out of it
// by links planted there.
TEST_F(data_locations_setup_t, root_refuses_a_linked_user_directory) {
  const std::string elsewhere = root_ + "/elsewhere";
  ::mkdir(elsewhere.c_str(), 0755);
  ASSERT_EQ(::symlink(elsewhere.c_str(), (home_ + "/.korvane").c_str()), 0);
  ASSERT_EQ(::chown(home_.c_str(), 1000, 1000), 0);
  std::string failure;
  EXPECT_FALSE(set_up(frontend, false, &failure));
  EXPECT_EQ(failure, "user_data_dir");
  EXPECT_FALSE(exists(elsewhere + "/system.conf"));
}

TEST_F(data_locations_setup_t, root_refuses_a_linked_shared_file) {
  const std::string user = home_ + "/.korvane";
  ASSERT_EQ(::chown(home_.c_str(), 1000, 1000), 0);
  ::mkdir(user.c_str(), 0755);
  ASSERT_EQ(::chown(user.c_str(), 1000, 1000), 0);
  const std::string victim = root_ + "/victim";
  write_text(victim, "keep");
  ::chmod(victim.c_str(), 0600);
  ASSERT_EQ(::symlink(victim.c_str(), (user + "/system.conf").c_str()), 0);
  std::string failure;
  EXPECT_FALSE(set_up(frontend, false, &failure));
  EXPECT_EQ(failure, "sys_data_dir");
  EXPECT_EQ(mode_of(victim), 0600u);
  EXPECT_EQ(read_text(victim), "keep");
}

TEST_F(data_locations_setup_t, root_refuses_a_shared_file_of_another_user_or_a_hard_link) {
  const std::string user = home_ + "/.korvane";
  ASSERT_EQ(::chown(home_.c_str(), 1000, 1000), 0);
  ::mkdir(user.c_str(), 0755);
  ASSERT_EQ(::chown(user.c_str(), 1000, 1000), 0);
  write_text(user + "/service.conf", "");
  ASSERT_EQ(::chown((user + "/service.conf").c_str(), 2000, 2000), 0);
  EXPECT_FALSE(set_up(frontend, false));

  ASSERT_EQ(::unlink((user + "/service.conf").c_str()), 0);
  const std::string victim = root_ + "/victim";
  write_text(victim, "");
  ASSERT_EQ(::link(victim.c_str(), (user + "/service.conf").c_str()), 0);
  EXPECT_FALSE(set_up(frontend, false));

  ASSERT_EQ(::unlink((user + "/service.conf").c_str()), 0);
  write_text(user + "/service.conf", "");
  ASSERT_EQ(::chown((user + "/service.conf").c_str(), 1000, 1000), 0);
  EXPECT_TRUE(set_up(frontend, false));
}

TEST_F(data_locations_setup_t, failed_set_up_keeps_the_previous_record) {
  as_user();
  ASSERT_TRUE(set_up(system_service, true));
  const std::string before = str(dl::user_data_dir());
  write_text(root_ + "/home/file", "");
  home_ = root_ + "/home/file/alice";
  EXPECT_FALSE(set_up(frontend, true));
  EXPECT_EQ(str(dl::user_data_dir()), before);
  EXPECT_TRUE(dl::setup_done());
}

class data_locations_paths_t : public config_test::root_fixture_t {};

TEST_F(data_locations_paths_t, every_path_is_empty_before_set_up) {
  EXPECT_TRUE(dl::user_data_path("a").empty());
  EXPECT_TRUE(dl::user_data_path("a", "b").empty());
  EXPECT_TRUE(dl::system_data_path("a").empty());
  EXPECT_TRUE(dl::incoming_path("a").empty());
  EXPECT_TRUE(dl::desktop_path("a").empty());
  EXPECT_TRUE(dl::temp_path("a").empty());
  EXPECT_TRUE(dl::recordings_dir().empty());
  EXPECT_TRUE(dl::system_recordings_dir().empty());
}

TEST_F(data_locations_paths_t, paths_join_below_their_directories) {
  as_user();
  ASSERT_TRUE(set_up(frontend, false));
  const std::string user = home_ + "/.korvane";
  EXPECT_EQ(str(dl::user_data_path()), user);
  EXPECT_EQ(str(dl::user_data_path("user.conf")), user + "/user.conf");
  EXPECT_EQ(str(dl::user_data_path("", "s")), user + "/s");
  EXPECT_EQ(str(dl::system_data_path("system.conf")), user + "/system.conf");
  EXPECT_EQ(str(dl::desktop_path("shot.png")), home_ + "/Desktop/shot.png");
  EXPECT_EQ(str(dl::temp_path("x", "y")), root_ + "/tmp/x/y");

  // A sub name makes the directory of the name first.
  EXPECT_FALSE(exists(user + "/chat"));
  EXPECT_EQ(str(dl::user_data_path("chat", "7.txt")), user + "/chat/7.txt");
  EXPECT_EQ(mode_of(user + "/chat"), 0700u);
  EXPECT_EQ(str(dl::incoming_path("peer", "f")), user + "/incoming/peer/f");
  EXPECT_EQ(mode_of(user + "/incoming/peer"), 0700u);

  EXPECT_EQ(str(dl::system_recordings_dir()), user + "/recordings");
  EXPECT_EQ(mode_of(user + "/recordings"), 0700u);
}

TEST_F(data_locations_paths_t, trace_directory_prefers_var_log) {
  ::mkdir((root_ + "/var").c_str(), 0755);
  ::mkdir((root_ + "/var/log").c_str(), 0755);
  EXPECT_EQ(str(dl::trace_path("korvane.trace")), root_ + "/var/log//korvane.trace");
  // The root process's log file is readable by all, never writable by all.
  EXPECT_EQ(mode_of(root_ + "/var/log/korvane.trace"), 0644u);
  // Chosen once: removing /var/log changes nothing.
  ::unlink((root_ + "/var/log/korvane.trace").c_str());
  ::rmdir((root_ + "/var/log").c_str());
  EXPECT_EQ(str(dl::trace_dir()), root_ + "/var/log/");
}

TEST_F(data_locations_paths_t, trace_directory_falls_back_to_the_home) {
  as_user();
  EXPECT_EQ(str(dl::trace_dir()), home_ + "/.korvane");
  EXPECT_EQ(mode_of(home_ + "/.korvane"), 0755u);
  EXPECT_EQ(mode_of(home_ + "/.korvane/.korvane.trace"), 0600u);
}

TEST_F(data_locations_paths_t, trace_directory_falls_back_to_tmp_without_any_home) {
  at_console(std::nullopt);  // a root process then has no home
  const char* old_home = std::getenv("HOME");
  const std::string saved = old_home != nullptr ? old_home : "";
  ::unsetenv("HOME");
  const std::string dir = str(dl::trace_dir());
  if (old_home != nullptr) ::setenv("HOME", saved.c_str(), 1);
  EXPECT_EQ(dir, root_ + "/tmp/.korvane");
}

TEST_F(data_locations_paths_t, shared_tmp_directory_of_someone_else_ends_the_process) {
  at_console(std::nullopt);
  ::mkdir((root_ + "/tmp/.korvane").c_str(), 0777);
  EXPECT_DEATH(
      {
        ::unsetenv("HOME");
        dl::trace_dir();
      },
      "can't create trace file at");
}

TEST_F(data_locations_paths_t, readers_see_whole_records_while_the_console_user_changes) {
  ::mkdir((root_ + "/home/bob").c_str(), 0755);
  const std::string bob_home = root_ + "/home/bob";
  std::atomic<bool> bob{false};
  platform::set_home_dir_source([&](const std::string& user) {
    if (user == "bob") return bob_home;
    return user == "alice" ? home_ : std::string();
  });
  platform::set_console_user_source([&]() -> std::optional<platform::console_user_t> {
    return platform::console_user_t{1000, bob ? "bob" : "alice", false};
  });
  ASSERT_TRUE(set_up(system_service, true));

  const std::set<std::string> valid = {home_ + "/.korvane/user.conf",
                                       bob_home + "/.korvane/user.conf"};
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    for (int i = 0; i < 20000 && !stop; ++i) {
      if (valid.count(str(dl::user_data_path("user.conf"))) == 0) ++bad;
    }
  });
  base::string_t failure;
  for (int i = 0; i < 200; ++i) {
    bob = (i % 2) == 0;
    dl::setup(system_service, failure, true);
  }
  stop = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST(data_locations_names, unique_names_differ_and_follow_the_pattern) {
  const std::string a = str(app::make_unique_name("pre", "suf"));
  const std::string b = str(app::make_unique_name("pre", "suf"));
  EXPECT_NE(a, b);
  ASSERT_GT(a.size(), 8u);
  EXPECT_EQ(a.substr(0, 4), "pre-");
  EXPECT_EQ(a.substr(a.size() - 4), "-suf");
  for (char c : a.substr(4, a.size() - 8)) {
    EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << a;
  }
}

}  // namespace
