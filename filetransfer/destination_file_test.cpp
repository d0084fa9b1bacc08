#include "filetransfer/destination_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/error/io_result.h"
#include "base/files/temp_dir_test_util.h"

namespace app {
namespace {

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The temporary name a draw of `tag` gives for `leaf`.
std::string temporary_of(const std::string& leaf, std::uint64_t tag) {
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(tag));
  return "." + leaf + suffix + ".part";
}

// Whoever else writes the destination folder plants an entry at the first
// temporary name: the peer's bytes never reach what it points to, the
// planted entry stays as it was, and the file takes the next name drawn.
TEST(destination_file, a_planted_temporary_name_is_passed_over_never_opened) {
  enum plant_t { link_to_file, dangling_link, stale_file };
  const struct {
    const char* what;
    plant_t plant;
  } rows[] = {
      {"a link to a file outside", link_to_file},
      {"a link to a name outside that does not exist", dangling_link},
      {"a file left there", stale_file},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    base::test::temp_dir_t outside;
    base::test::temp_dir_t destination;
    const std::string victim = outside / "victim";
    if (row.plant != dangling_link) write_file(victim, "victim's own");
    const std::string planted = destination / temporary_of("report.txt", 1);
    if (row.plant == stale_file) {
      write_file(planted, "stale");
    } else {
      std::filesystem::create_symlink(victim, planted);
    }
    std::vector<std::uint64_t> draws = {1, 2};
    std::size_t drawn = 0;
    destination_file_t file([&] { return draws.at(std::min(drawn++, draws.size() - 1)); });
    const int base_fd = ::open(destination.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(base_fd, 0);
    ASSERT_EQ(file.locate(base_fd, "report.txt"), base::io_ok);
    ::close(base_fd);
    ASSERT_EQ(file.create(0644), base::io_ok);
    EXPECT_EQ(drawn, 2u);
    EXPECT_TRUE(std::filesystem::exists(destination / temporary_of("report.txt", 2)));
    ASSERT_EQ(file.write("peer's bytes", 12), base::io_ok);
    ASSERT_EQ(file.commit(false, 0, 0), base::io_ok);

    EXPECT_EQ(contents(destination / "report.txt"), "peer's bytes");
    if (row.plant == dangling_link) {
      EXPECT_FALSE(std::filesystem::exists(victim));
    } else {
      EXPECT_EQ(contents(victim), "victim's own");
    }
    // Not this file's to remove.
    EXPECT_TRUE(std::filesystem::is_symlink(planted) || std::filesystem::exists(planted));
    if (row.plant == stale_file) {
      EXPECT_EQ(contents(planted), "stale");
    }
  }
}

TEST(destination_file, every_draw_taken_fails_with_a_clear_error_and_touches_nothing) {
  base::test::temp_dir_t outside;
  base::test::temp_dir_t destination;
  const std::string victim = outside / "victim";
  write_file(victim, "victim's own");
  std::filesystem::create_symlink(victim, destination / temporary_of("report.txt", 7));
  destination_file_t file([] { return std::uint64_t{7}; });
  const int base_fd = ::open(destination.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(base_fd, 0);
  ASSERT_EQ(file.locate(base_fd, "report.txt"), base::io_ok);
  ::close(base_fd);
  EXPECT_EQ(file.create(0644), base::io_already_exists);
  EXPECT_FALSE(file.is_open());
  file.discard();
  EXPECT_EQ(contents(victim), "victim's own");
  EXPECT_TRUE(std::filesystem::is_symlink(destination / temporary_of("report.txt", 7)));
  EXPECT_FALSE(std::filesystem::exists(destination / "report.txt"));
}

}  // namespace
}  // namespace app
