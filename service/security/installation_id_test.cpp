#include "service/security/installation_id.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "platform/paths.h"
#include "service/security/security_test_util.h"

namespace app {
namespace {

using test::str;

constexpr char k_stored[] = "0123456789abcdef0123456789abcdef";
constexpr char k_item[] = "fedcba9876543210fedcba9876543210";

class installation_id_test : public test::security_store_test {
 protected:
  installation_id_access_t root() { return {true, &secrets_}; }
  installation_id_access_t user() { return {false, &secrets_}; }
  std::string item() {
    std::string data;
    secrets_.find(str(installation_id_item_name()), data);
    return data;
  }
  std::string setting() { return at(config::config_location_system, "tq.inst.id"); }

  platform::memory_secret_store_t secrets_;
};

TEST_F(installation_id_test, a_new_id_is_made_once_and_kept) {
  const std::string id = str(installation_id(&store_, root()));
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
  EXPECT_EQ(setting(), id);
  EXPECT_EQ(item(), id);
  EXPECT_EQ(str(installation_id(&store_, root())), id);
  EXPECT_EQ(str(installation_id(&store_, user())), id);
  EXPECT_EQ(str(installation_id_item_name()), "korvane.inst_id");
}

TEST_F(installation_id_test, for_root_the_secret_store_wins) {
  struct case_t {
    const char* what;
    const char* in_file;  // null: none
    const char* in_store;
    const char* id;
  };
  const case_t cases[] = {
      {"item, empty file", nullptr, k_item, k_item},
      {"file, no item", k_stored, nullptr, k_stored},
      {"both differ", k_stored, k_item, k_item},
  };
  for (const case_t& c : cases) {
    platform::memory_secret_store_t secrets;
    store_.remove("tq.inst.id");
    if (c.in_file != nullptr) system("tq.inst.id", c.in_file);
    if (c.in_store != nullptr) secrets.add(str(installation_id_item_name()), c.in_store);
    const installation_id_access_t access{true, &secrets};
    EXPECT_EQ(str(installation_id(&store_, access)), c.id) << c.what;
    EXPECT_EQ(setting(), c.id) << c.what;
    std::string data;
    EXPECT_EQ(secrets.find(str(installation_id_item_name()), data), platform::secret_status_ok);
    EXPECT_EQ(data, c.id) << c.what;
  }
}

TEST_F(installation_id_test, other_users_never_touch_the_secret_store) {
  system("tq.inst.id", k_stored);
  const std::string before = file("system.conf");
  EXPECT_EQ(str(installation_id(&store_, user())), k_stored);
  EXPECT_EQ(secrets_.finds, 0);
  EXPECT_EQ(secrets_.adds, 0);
  EXPECT_EQ(file("system.conf"), before);

  base::string_t id;
  EXPECT_FALSE(load_installation_id_from_keychain(id, user()));
  EXPECT_FALSE(store_installation_id_in_keychain(k_item, user()));
  EXPECT_EQ(secrets_.finds + secrets_.adds, 0);
}

TEST_F(installation_id_test, secret_store_faults_fall_back_to_the_file) {
  EXPECT_TRUE(store_installation_id_in_keychain(k_item, root()));
  EXPECT_FALSE(store_installation_id_in_keychain(k_stored, root()));  // already there
  EXPECT_EQ(item(), k_item);

  // An item that is not UTF-8 text is not taken.
  platform::memory_secret_store_t broken;
  broken.add(str(installation_id_item_name()), "\xff\xfe");
  system("tq.inst.id", k_stored);
  EXPECT_EQ(str(installation_id(&store_, {true, &broken})), k_stored);

  // Without settings a user's process gets a new id every time.
  const std::string a = str(installation_id(nullptr, user()));
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(str(installation_id(nullptr, user())), a);
}

// The process's own answer: root keeps its copy in the secret store's
// directory, moved below the test's root; another user never makes it.
TEST_F(installation_id_test, the_process_default_uses_roots_store_only_as_root) {
  if (::geteuid() == 0 && !platform::root_seam_enabled()) GTEST_SKIP() << "no root seam";
  const std::string root = dir_ / "root";
  ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
  ::setenv("KORVANE_ROOT", root.c_str(), 1);
  const std::string id = str(installation_id(&store_));
  const std::string directory = platform::system_secret_directory("korvane");
  ::unsetenv("KORVANE_ROOT");
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(setting(), id);
  EXPECT_EQ(directory.rfind(root, 0), 0u) << directory;
  struct stat st {};
  const bool stored = ::stat((directory + "/korvane.inst_id").c_str(), &st) == 0;
  EXPECT_EQ(stored, ::getuid() == 0);
  if (stored) {
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

}  // namespace
}  // namespace app
