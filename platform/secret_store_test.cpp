#include "platform/secret_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/root_test_util.h"

namespace platform {
namespace {

class secret_store_test : public test::test_root_t {
 protected:
  std::string directory() const { return system_secret_directory("korvane"); }
  static unsigned mode_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }
};

TEST_F(secret_store_test, items_are_owner_only_files_added_once) {
  file_secret_store_t store(directory(), static_cast<std::uint32_t>(::geteuid()));
  std::string data = "untouched";
  EXPECT_EQ(store.find("korvane.inst_id", data), secret_status_not_found);
  EXPECT_EQ(data, "untouched");
  EXPECT_EQ(store.add("korvane.inst_id", "first"), secret_status_ok);
  EXPECT_EQ(store.add("korvane.inst_id", "second"), secret_status_duplicate);
  EXPECT_EQ(store.find("korvane.inst_id", data), secret_status_ok);
  EXPECT_EQ(data, "first");
  EXPECT_EQ(mode_of(directory()), 0700u);
  EXPECT_EQ(mode_of(directory() + "/korvane.inst_id"), 0600u);
  EXPECT_EQ(directory().rfind(root_.string(), 0), 0u);
  // Nothing is left beside the item.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(secret_store_test, replaced_items_change_whole_and_removed_ones_are_gone) {
  file_secret_store_t store(directory(), static_cast<std::uint32_t>(::geteuid()));
  EXPECT_EQ(store.remove("proxy"), secret_status_not_found);
  EXPECT_EQ(store.replace("proxy", "one"), secret_status_ok);
  EXPECT_EQ(store.replace("proxy", "two"), secret_status_ok);
  std::string data;
  EXPECT_EQ(store.find("proxy", data), secret_status_ok);
  EXPECT_EQ(data, "two");
  EXPECT_EQ(mode_of(directory() + "/proxy"), 0600u);
  EXPECT_EQ(store.replace("proxy", std::string(k_secret_max_size + 1, 'x')), secret_status_io);
  EXPECT_EQ(store.replace("../proxy", "x"), secret_status_bad_name);
  EXPECT_EQ(store.find("proxy", data), secret_status_ok);
  EXPECT_EQ(data, "two");
  EXPECT_EQ(store.remove("proxy"), secret_status_ok);
  EXPECT_EQ(store.find("proxy", data), secret_status_not_found);
  EXPECT_TRUE(std::filesystem::is_empty(directory()));
  file_secret_store_t foreign(directory(), static_cast<std::uint32_t>(::geteuid()) + 1);
  EXPECT_EQ(foreign.replace("proxy", "x"), secret_status_not_allowed);
  EXPECT_EQ(foreign.remove("proxy"), secret_status_not_allowed);
}

TEST_F(secret_store_test, refusals) {
  const auto me = static_cast<std::uint32_t>(::geteuid());
  file_secret_store_t store(directory(), me);
  for (const char* name : {"", ".hidden", "a/b", "../x", "a b"}) {
    std::string data;
    EXPECT_EQ(store.add(name, "x"), secret_status_bad_name) << name;
    EXPECT_EQ(store.find(name, data), secret_status_bad_name) << name;
  }
  EXPECT_EQ(store.add("big", std::string(k_secret_max_size + 1, 'x')), secret_status_io);

  // Another user's store is not touched at all.
  file_secret_store_t foreign(root_.string() + "/foreign", me + 1);
  EXPECT_EQ(foreign.add("item", "x"), secret_status_not_allowed);
  EXPECT_FALSE(std::filesystem::exists(root_ / "foreign"));

  // A directory others may look into, or an item they may read, is refused.
  ASSERT_EQ(store.add("item", "x"), secret_status_ok);
  ASSERT_EQ(::chmod((directory() + "/item").c_str(), 0644), 0);
  std::string data;
  EXPECT_EQ(store.find("item", data), secret_status_not_allowed);
  ASSERT_EQ(::chmod(directory().c_str(), 0755), 0);
  EXPECT_EQ(store.find("item", data), secret_status_not_allowed);
  EXPECT_EQ(store.add("other", "x"), secret_status_not_allowed);
  // A link in place of an item is not followed.
  ASSERT_EQ(::chmod(directory().c_str(), 0700), 0);
  ASSERT_EQ(::symlink("/etc/hostname", (directory() + "/link").c_str()), 0);
  EXPECT_EQ(store.find("link", data), secret_status_io);
}

TEST(memory_secret_store, adds_once_and_counts) {
  memory_secret_store_t store;
  std::string data;
  EXPECT_EQ(store.find("a", data), secret_status_not_found);
  EXPECT_EQ(store.add("a", "1"), secret_status_ok);
  EXPECT_EQ(store.add("a", "2"), secret_status_duplicate);
  EXPECT_EQ(store.find("a", data), secret_status_ok);
  EXPECT_EQ(data, "1");
  EXPECT_EQ(store.finds, 2);
  EXPECT_EQ(store.adds, 2);
}

}  // namespace
}  // namespace platform
