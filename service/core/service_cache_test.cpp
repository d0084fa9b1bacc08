// The real executable as a per-user service: a process of the service's
// user finds the global cache through the lookup every client takes and
// uses it over the inter-process link; a process of another user gets
// nothing.

#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/ipc/ipc_test_util.h"
#include "app/objects/cache_directory.h"
#include "base/process/shared_memory.h"
#include "pluginhost/register.h"
#include "rpc/core/except.h"
#include "rpc/core/runtime.h"
#include "rpc/ipc/names.h"
#include "service/core/service_process_test_util.h"

namespace app {
namespace {

using test::service_process_t;

std::string text_of(const base::auto_blob_t& blob) {
  return std::string(reinterpret_cast<const char*>(blob.data()), blob.size());
}

class service_cache_test : public test::ipc_test_t {
 protected:
  void SetUp() override {
    ipc_test_t::SetUp();
    spine::register_factories();
    for (const char* dir : {"etc/korvane", "var/log"}) {
      std::filesystem::create_directories(root_ / dir);
    }
    std::ofstream(root_ / "etc/korvane/system.conf") << "";
    service_ =
        std::make_unique<service_process_t>(root_.string(), prefix_.c_str(), "--local-service");
    ASSERT_GT(service_->pid(), 0);
    ASSERT_TRUE(service_->log_shows("Service ready", 20000)) << service_->log();
    quiver::set_ipc_prefix(prefix_);
    // A per-user service's scope, whatever an earlier test of this process
    // left behind.
    quiver::set_ipc_scope(1);
  }
  void TearDown() override {
    if (service_) {
      service_->terminate();
      EXPECT_EQ(service_->wait_exit(10000), 0) << service_->log();
    }
    for (const char* name : {"qipcstobjs", "qipcstobjmtx"}) {
      base::shared_memory_t::unlink(quiver::ipc_object_name(1, name));
    }
    quiver::set_ipc_prefix(base::string_t());
    ipc_test_t::TearDown();
  }
  // The entry's file, wherever the service keeps its global cache.
  std::filesystem::path file_of(const std::string& name) const {
    for (const auto& item : std::filesystem::recursive_directory_iterator(root_)) {
      if (item.path().filename() == name + ".cache") return item.path();
    }
    return {};
  }

  std::unique_ptr<service_process_t> service_;
};

TEST_F(service_cache_test, a_process_of_the_services_user_uses_the_global_cache) {
  quiver::runtime_scope_t scope(quiver::flag_interproc);
  // Published once the service's cache actor runs; the per-user key first.
  spine::cache_service_ref_t cache;
  for (int i = 0; i < 200 && !cache; ++i) {
    cache = find_cache_service(static_cast<std::uint32_t>(::geteuid()));
    if (!cache) ::usleep(25000);
  }
  ASSERT_TRUE(cache) << service_->log();
  EXPECT_TRUE(quiver::query<quiver::i_proxy_t>(cache.get()));
  EXPECT_TRUE(find_cache_service(no_console_uid));

  // The types: the user's cache is not behind the global one; any other
  // type is the global cache's own.
  EXPECT_FALSE(cache->cache_open(spine::cache_type_user, "entry"));
  const spine::cache_ref_t entry = cache->cache_open(spine::cache_type_global, "entry");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->cache_get_type(), spine::cache_type_global);
  EXPECT_EQ(std::string(entry->cache_get_name().c_str()), "entry");
  // One entry per name.
  EXPECT_EQ(cache->cache_open(5, "entry").get(), entry.get());
  EXPECT_NE(cache->cache_open(1, "other").get(), entry.get());
  // Names that could leave the directory are refused.
  for (const char* name : {"../entry", "a/b", "..", "line\nbreak"}) {
    EXPECT_FALSE(cache->cache_open(1, name)) << name;
  }

  EXPECT_TRUE(entry->cache_clear());  // nothing stored yet
  EXPECT_EQ(entry->cache_read().size(), 0u);
  EXPECT_TRUE(entry->cache_write(base::auto_blob_t("abc", 3)));
  EXPECT_EQ(text_of(entry->cache_read()), "abc");
  const std::filesystem::path file = file_of("entry");
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // An empty write removes.
  EXPECT_TRUE(entry->cache_write(base::auto_blob_t()));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(entry->cache_read().size(), 0u);
  // A damaged file reads empty.
  EXPECT_TRUE(entry->cache_write(base::auto_blob_t("xyz", 3)));
  {
    std::fstream damage(file, std::ios::in | std::ios::out | std::ios::binary);
    damage.seekp(5);
    damage.put('Q');
  }
  EXPECT_EQ(entry->cache_read().size(), 0u);
  EXPECT_TRUE(entry->cache_clear());
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(service_cache_test, a_process_of_another_user_gets_nothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  {
    // The control: this user reaches an entry.
    quiver::runtime_scope_t scope(quiver::flag_interproc);
    spine::cache_service_ref_t mine;
    for (int i = 0; i < 200 && !mine; ++i) {
      mine = find_cache_service(no_console_uid);
      if (!mine) ::usleep(25000);
    }
    ASSERT_TRUE(mine) << service_->log();
    ASSERT_TRUE(mine->cache_open(1, "entry"));
  }
  test::child_t other([] {
    if (::setgroups(0, nullptr) != 0 || ::setgid(test::other_uid) != 0 ||
        ::setuid(test::other_uid) != 0) {
      return false;
    }
    try {
      quiver::runtime_scope_t scope(quiver::flag_interproc);
      const spine::cache_service_ref_t found = find_cache_service(no_console_uid);
      return !found || !found->cache_open(1, "entry");
    } catch (const quiver::except_t&) {
      return true;  // nothing of the service's user opens
    }
  });
  EXPECT_TRUE(other.result(20000));
}

}  // namespace
}  // namespace app
