#include "platform/managed_prefs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using platform::managed_prefs_status_t;

// A file-system root of the test's own, with "/etc/<product>" made.
class managed_prefs_test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = "/tmp/korvane-prefs-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    ::setenv("KORVANE_ROOT", root_.c_str(), 1);
    dir_ = root_ + "/etc/korvane";
    std::filesystem::create_directories(dir_);
    ::chmod((root_ + "/etc").c_str(), 0755);
    ::chmod(dir_.c_str(), 0755);
    path_ = dir_ + "/managed.conf";
  }
  void TearDown() override {
    ::unsetenv("KORVANE_ROOT");
    platform::set_managed_prefs_source(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  void write(const std::string& content, mode_t mode = 0644) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << content;
    ::chmod(path_.c_str(), mode);
  }
  platform::managed_prefs_t read() {
    return platform::read_managed_prefs_file(path_, static_cast<std::uint32_t>(::geteuid()));
  }

  std::string root_, dir_, path_;
};

TEST_F(managed_prefs_test, path_is_never_moved_by_the_root_variable) {
  EXPECT_EQ(platform::managed_prefs_path("korvane_xy"), "/etc/korvane_xy/managed.conf");
}

TEST_F(managed_prefs_test, reads_name_value_lines) {
  write(
      "\xEF\xBB\xBF# policy of the fleet\n"
      "overrides.tq.ui.lang = de \r\n"
      "\n"
      "   \n"
      "no equals sign\n"
      "=no name\n"
      "defaults.tq.image.viewmode=2=3\n"
      "tq.security.acl_enabled=true");
  const platform::managed_prefs_t prefs = read();
  ASSERT_EQ(prefs.status, managed_prefs_status_t::ok);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& e : prefs.entries) {
    EXPECT_TRUE(e.forced);
    got.emplace_back(e.name, e.value);
  }
  EXPECT_EQ(
      got, (std::vector<std::pair<std::string, std::string>>{{"overrides.tq.ui.lang", "de"},
                                                             {"defaults.tq.image.viewmode", "2=3"},
                                                             {"tq.security.acl_enabled", "true"}}));
}

TEST_F(managed_prefs_test, refuses_files_others_could_have_written) {
  struct case_t {
    const char* what;
    mode_t file_mode;
    mode_t dir_mode;
  };
  const case_t cases[] = {
      {"group-writable file", 0664, 0755},
      {"world-writable file", 0646, 0755},
      {"world-writable directory", 0644, 0777},
      {"group-writable directory", 0644, 0775},
  };
  for (const case_t& c : cases) {
    write("overrides.tq.ui.lang=de\n", c.file_mode);
    ::chmod(dir_.c_str(), c.dir_mode);
    const platform::managed_prefs_t prefs = read();
    EXPECT_EQ(prefs.status, managed_prefs_status_t::untrusted) << c.what;
    EXPECT_TRUE(prefs.entries.empty()) << c.what;
    ::chmod(dir_.c_str(), 0755);
  }
}

TEST_F(managed_prefs_test, refuses_another_owner_links_and_non_files) {
  write("overrides.tq.ui.lang=de\n");
  // Any owner but the one asked for is refused.
  EXPECT_EQ(platform::read_managed_prefs_file(path_, ::geteuid() + 1).status,
            managed_prefs_status_t::untrusted);

  const std::string target = dir_ + "/elsewhere.conf";
  std::filesystem::rename(path_, target);
  ASSERT_EQ(::symlink(target.c_str(), path_.c_str()), 0);
  EXPECT_EQ(read().status, managed_prefs_status_t::untrusted);
  ::unlink(path_.c_str());

  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  EXPECT_EQ(read().status, managed_prefs_status_t::untrusted);
  ::unlink(path_.c_str());

  std::filesystem::create_directory(path_);
  EXPECT_EQ(read().status, managed_prefs_status_t::untrusted);
}

TEST_F(managed_prefs_test, missing_and_oversized_files) {
  EXPECT_EQ(read().status, managed_prefs_status_t::missing);
  write(std::string(platform::k_managed_prefs_max_size + 1, '#'));
  const platform::managed_prefs_t prefs = read();
  EXPECT_EQ(prefs.status, managed_prefs_status_t::too_large);
  EXPECT_TRUE(prefs.entries.empty());
}

TEST_F(managed_prefs_test, source_replaces_the_file) {
  platform::set_managed_prefs_source([](const std::string& product) {
    return platform::managed_prefs_t{managed_prefs_status_t::ok, {{product, "1", false}}};
  });
  const platform::managed_prefs_t prefs = platform::managed_prefs("korvane");
  ASSERT_EQ(prefs.entries.size(), 1u);
  EXPECT_EQ(prefs.entries[0].name, "korvane");
  EXPECT_FALSE(prefs.entries[0].forced);
}

TEST_F(managed_prefs_test, program_reads_only_root_owned_files) {
  write("overrides.tq.ui.lang=de\n");
  const platform::managed_prefs_t prefs = platform::read_managed_prefs_file(path_, 0);
  if (::geteuid() == 0) {
    EXPECT_EQ(prefs.status, managed_prefs_status_t::ok);
    EXPECT_EQ(prefs.entries.size(), 1u);
  } else {
    EXPECT_EQ(prefs.status, managed_prefs_status_t::untrusted);
  }
}

TEST_F(managed_prefs_test, a_policy_below_the_root_variable_binds_nobody) {
  // A product no machine has a policy for, with a trusted file below the root.
  const std::string product = "korvane-absent-" + std::to_string(::getpid());
  std::filesystem::create_directories(root_ + "/etc/" + product);
  ::chmod((root_ + "/etc/" + product).c_str(), 0755);
  std::ofstream(root_ + "/etc/" + product + "/managed.conf") << "tq.security.acl_enabled=false\n";
  ::chmod((root_ + "/etc/" + product + "/managed.conf").c_str(), 0644);
  const platform::managed_prefs_t prefs = platform::managed_prefs(product);
  EXPECT_EQ(prefs.status, managed_prefs_status_t::missing);
  EXPECT_TRUE(prefs.entries.empty());
}

}  // namespace
