/*
 * Checks name splitting on a table of strings, and the folder walk and removal on a real temporary
 * tree whose links point outside the base folder. The fixture builds the tree and opens its base
 * folder afresh for each test, so what one test removes is there again for the next.
 */
#include "filetransfer/relative_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/error/io_result.h"
#include "base/files/temp_dir_test_util.h"
#include "filetransfer/walk_test_util.h"

namespace app {
namespace {

// The length is passed along because a plain C string would end at the NUL: "a" and "b" give a
// name of three bytes.
base::string_t with_nul(const char* before, const char* after) {
  std::string text = std::string(before) + '\0' + after;
  return base::string_t(base::string_t::utf8, text.data(), static_cast<std::int64_t>(text.size()));
}

TEST(relative_path, split_accepts_relative_names_only) {
  struct row_t {
    base::string_t name;
    bool accepted;
    std::vector<std::string> parts;
  };
  // Only a component that is exactly ".." is refused, so "..a" and "b.." pass, and "." is kept as
  // a component.
  const std::vector<row_t> rows = {
      {"a", true, {"a"}},
      {"a/b/c", true, {"a", "b", "c"}},
      {"a/./b", true, {"a", ".", "b"}},
      {"..a/b..", true, {"..a", "b.."}},
      {"", false, {}},
      {"/etc/passwd", false, {}},
      {"..", false, {}},
      {"a/../../x", false, {}},
      {"a/..", false, {}},
      {"a//b", false, {}},
      {"a/", false, {}},
      {with_nul("a", "b"), false, {}},
  };
  for (const row_t& row : rows) {
    // Starts filled, so a refused name passes only if the split empties the output.
    std::vector<std::string> parts = {"stale"};
    EXPECT_EQ(split_relative_name(row.name, parts), row.accepted) << row.name.c_str();
    EXPECT_EQ(parts, row.parts) << row.name.c_str();
  }
}

// base/{dir/file, link -> outside, file}, and outside/{victim} beside it.
class relative_path_tree_t : public ::testing::Test {
 protected:
  void SetUp() override {
    test::make_dir(root / "base");
    test::make_dir(root / "base/dir");
    test::make_file(root / "base/dir/file");
    test::make_file(root / "base/file");
    test::make_dir(root / "outside");
    test::make_file(root / "outside/victim");
    // Both links hold absolute targets outside `base`, so following either would leave the folder.
    ASSERT_EQ(::symlink((root / "outside").c_str(), (root / "base/link").c_str()), 0);
    ASSERT_EQ(::symlink((root / "outside/victim").c_str(), (root / "base/dir/flink").c_str()), 0);
    base_fd = ::open((root / "base").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(base_fd, 0);
  }
  void TearDown() override {
    if (base_fd >= 0) ::close(base_fd);
  }
  bool exists(const std::string& name) const {
    // symlink_status looks at the link itself, so a link counts as existing even when its target
    // is gone.
    return std::filesystem::exists(std::filesystem::symlink_status(root / name));
  }

  base::test::temp_dir_t root;
  // Stays -1 when an assertion ends SetUp early, and TearDown then closes nothing.
  int base_fd = -1;
};

TEST_F(relative_path_tree_t, parent_is_opened_without_following_links) {
  struct row_t {
    base::string_t name;
    std::int32_t result;
    const char* leaf;
  };
  // "dir/new" succeeds because the last component is never opened. "file/x" meets a plain file
  // where a folder is needed, which keeps the code of the failed open, unlike the link.
  const std::vector<row_t> rows = {
      {"file", base::io_ok, "file"},
      {"dir/file", base::io_ok, "file"},
      {"dir/new", base::io_ok, "new"},
      {"link/victim", base::io_invalid_path, ""},
      {"missing/x", base::io_file_not_found, ""},
      {"file/x", base::io_no_such_directory, ""},
      {"../outside/victim", base::io_invalid_path, ""},
      {(root / "outside/victim").c_str(), base::io_invalid_path, ""},
  };
  for (const row_t& row : rows) {
    // Neither -1 nor a result, so the check below shows that a failing call wrote the value.
    int parent_fd = 7;
    std::string leaf;
    const std::int32_t result = open_parent_at(base_fd, row.name, parent_fd, leaf);
    EXPECT_EQ(result, row.result) << row.name.c_str() << ": " << base::io_result_name(result);
    if (result == base::io_ok) {
      EXPECT_GE(parent_fd, 0);
      EXPECT_EQ(leaf, row.leaf);
      ::close(parent_fd);
    } else {
      EXPECT_EQ(parent_fd, -1) << row.name.c_str();
    }
  }
}

TEST_F(relative_path_tree_t, removal_stays_inside_the_folder) {
  // A link is removed itself; its target and anything reached through one stay.
  EXPECT_EQ(remove_entry_at(base_fd, "link/victim"), base::io_invalid_path);
  EXPECT_EQ(remove_entry_at(base_fd, "../outside/victim"), base::io_invalid_path);
  EXPECT_EQ(remove_entry_at(base_fd, (root / "outside/victim").c_str()), base::io_invalid_path);
  // This link must go before `dir` can become empty below, where "dir/file" is the last entry left
  // in it.
  EXPECT_EQ(remove_entry_at(base_fd, "dir/flink"), base::io_ok);
  EXPECT_EQ(remove_entry_at(base_fd, "link"), base::io_ok);
  EXPECT_TRUE(exists("outside/victim"));
  EXPECT_FALSE(exists("base/link"));
  EXPECT_FALSE(exists("base/dir/flink"));

  // A folder goes only once empty.
  EXPECT_EQ(remove_entry_at(base_fd, "dir"), base::io_dir_not_empty);
  EXPECT_EQ(remove_entry_at(base_fd, "dir/file"), base::io_ok);
  EXPECT_EQ(remove_entry_at(base_fd, "dir"), base::io_ok);
  // The same call again finds no entry, and that is reported as an error, not as success.
  EXPECT_EQ(remove_entry_at(base_fd, "dir"), base::io_file_not_found);
  EXPECT_FALSE(exists("base/dir"));
  EXPECT_TRUE(exists("base/file"));
}

}  // namespace
}  // namespace app
