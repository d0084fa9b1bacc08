#include "filetransfer/directory_walker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/files/temp_dir_test_util.h"
#include "filetransfer/walk_test_util.h"

namespace app {
namespace {

// Steps the walker to its end, bounded.
std::vector<std::string> walk(directory_walker_t& walker, const entry_list_t& result,
                              int max_steps = 10000) {
  int steps = 0;
  while (!walker.step() && ++steps < max_steps) {
  }
  EXPECT_LT(steps, max_steps) << "walk did not end";
  return test::names_of(result);
}

// a/{x, y/{z}}, b, and a link inside y back to a.
class walker_tree_t : public ::testing::Test {
 protected:
  void SetUp() override {
    test::make_dir(root / "a");
    test::make_file(root / "a/x");
    test::make_dir(root / "a/y");
    test::make_file(root / "a/y/z");
    test::make_file(root / "b");
    ASSERT_EQ(::symlink("..", (root / "a/y/up").c_str()), 0);
  }
  base::test::temp_dir_t root;
};

TEST_F(walker_tree_t, named_entries_pre_order_relative_to_top) {
  entry_list_t result = make_entry_list();
  directory_walker_t walker(root.path().c_str(), "*", result,
                            test::name_list({"a", "missing", "b"}), true);
  const auto names = walk(walker, result);
  EXPECT_EQ(walker.result_code(), 0);
  // The reader's order inside a folder is the file system's; check the
  // order constraints and the set.
  ASSERT_EQ(names.size(), 6u);
  EXPECT_EQ(names.front(), "a");
  EXPECT_EQ(names.back(), "b");
  auto position = [&](const std::string& name) {
    return std::find(names.begin(), names.end(), name) - names.begin();
  };
  for (const char* name : {"a/x", "a/y", "a/y/z", "a/y/up"}) {
    EXPECT_LT(position(name), static_cast<long>(names.size())) << name;
  }
  EXPECT_LT(position("a/y"), position("a/y/z"));
  EXPECT_LT(position("a/y"), position("a/y/up"));
  // The folders' contents follow the folder at once.
  EXPECT_EQ(position("a/y/z") < position("a/x"), position("a/y") < position("a/x"));
}

TEST_F(walker_tree_t, link_to_ancestor_is_listed_not_descended) {
  entry_list_t result = make_entry_list();
  directory_walker_t walker((root / "a").c_str(), "*", result, name_list_t(), true);
  const auto names = walk(walker, result, 200);
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"x", "y", "y/up", "y/z"}));
  for (const file_info_t& entry : *result) {
    if (entry.name == base::string_t("y/up")) {
      EXPECT_TRUE(entry.is_symlink());
      EXPECT_TRUE(entry.is_directory());
    }
  }
}

TEST_F(walker_tree_t, folder_not_recursive_and_unopenable) {
  entry_list_t result = make_entry_list();
  directory_walker_t flat(root.path().c_str(), "*", result, name_list_t(), false);
  auto names = walk(flat, result);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));

  entry_list_t none = make_entry_list();
  directory_walker_t missing((root / "nothing").c_str(), "*", none, name_list_t(), true);
  EXPECT_TRUE(walk(missing, none).empty());
  EXPECT_EQ(missing.result_code(), 3);
}

TEST(directory_walker, one_entry_per_step) {
  base::test::temp_dir_t root;
  for (int i = 0; i < 50; ++i) test::make_file(root / ("f" + std::to_string(i)));
  entry_list_t result = make_entry_list();
  directory_walker_t walker(root.path().c_str(), "*", result, name_list_t(), false);
  std::uint32_t steps = 0;
  while (!walker.step() && steps < 1000) {
    ++steps;
    EXPECT_LE(result->size(), steps);
  }
  EXPECT_EQ(result->size(), 50u);
}

}  // namespace
}  // namespace app
