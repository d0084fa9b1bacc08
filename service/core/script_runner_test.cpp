#include "service/core/script_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/files/temp_dir_test_util.h"

namespace app {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The exit status of `pid` within 10 s, else -1 (then killed).
int wait_child(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::usleep(10000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

TEST(script_runner, runs_as_this_user_leaves_no_file_and_hands_on_only_the_script) {
  base::test::temp_dir_t temp;
  const fs::path dir = fs::path(temp.path()) / "scripts";
  const fs::path out = fs::path(temp.path()) / "out";
  // The shell lists its own descriptors (no command substitution: that
  // would add pipes of its own).
  const std::string script = "#!/bin/sh\nls -l /proc/$$/fd > " + out.string() + "\necho uid >> " +
                             out.string() + "\nid -u >> " + out.string() + "\n";
  const base::upid_t started =
      launch_script_at(dir.c_str(), "korvane-script-1-", script.c_str(), false);
  ASSERT_TRUE(started.is_valid());
  // Unlinked once started, and the directory is owner-only.
  EXPECT_TRUE(fs::is_empty(dir));
  struct stat info {};
  ASSERT_EQ(::stat(dir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(wait_child(static_cast<pid_t>(started.pid)), 0);

  std::istringstream lines(read_text(out));
  std::string line;
  bool saw_uid = false;
  std::map<int, std::string> targets;
  while (std::getline(lines, line)) {
    if (line == "uid") {
      ASSERT_TRUE(std::getline(lines, line));
      EXPECT_EQ(line, std::to_string(::geteuid()));
      saw_uid = true;
      continue;
    }
    const std::size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const std::size_t space = line.rfind(' ', arrow - 1);
    targets[std::stoi(line.substr(space + 1, arrow - space - 1))] = line.substr(arrow + 4);
  }
  for (const auto& [fd, target] : targets) {
    if (fd <= 2) continue;
    // Beyond the standard three (and the shell's saved copies of them)
    // only the script itself.
    const bool standard_copy = target == targets[0] || target == targets[1] || target == targets[2];
    EXPECT_TRUE(target.find("korvane-script-1-") != std::string::npos || standard_copy)
        << fd << " -> " << target;
  }
  EXPECT_TRUE(saw_uid);
}

TEST(script_runner, refuses_planted_files_links_and_directories_not_its_own) {
  struct case_t {
    const char* what;
    std::function<void(const fs::path& dir, const fs::path& target)> plant;
  };
  const case_t cases[] = {
      {"a file at the path",
       [](const fs::path& dir, const fs::path&) {
         fs::create_directory(dir);
         ::chmod(dir.c_str(), 0700);
         std::ofstream(dir / "name") << "planted";
       }},
      {"a link at the path",
       [](const fs::path& dir, const fs::path& target) {
         fs::create_directory(dir);
         ::chmod(dir.c_str(), 0700);
         fs::create_symlink(target, dir / "name");
       }},
      {"a directory others may write",
       [](const fs::path& dir, const fs::path&) {
         fs::create_directory(dir);
         ::chmod(dir.c_str(), 0777);
       }},
      {"a link in place of the directory",
       [](const fs::path& dir, const fs::path& target) {
         fs::create_directory(target.parent_path() / "elsewhere");
         ::chmod((target.parent_path() / "elsewhere").c_str(), 0700);
         fs::create_directory_symlink(target.parent_path() / "elsewhere", dir);
       }},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    base::test::temp_dir_t temp;
    const fs::path dir = fs::path(temp.path()) / "scripts";
    const fs::path target = fs::path(temp.path()) / "target";
    std::ofstream(target) << "untouched";
    c.plant(dir, target);
    const std::string script = "#!/bin/sh\necho ran > " + target.string() + "\n";
    EXPECT_FALSE(launch_script_at(dir.c_str(), "name", script.c_str(), false).is_valid());
    EXPECT_EQ(read_text(target), "untouched");
  }
}

}  // namespace
}  // namespace app
