#include "app/objects/global_cache_service.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/objects/cache_directory.h"
#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"
#include "pluginhost/register.h"
#include "rpc/apartments/ipc_test_util.h"

namespace app {
namespace {

class global_cache_service_test : public quiver::test::ipc_fixture_t {
 protected:
  void SetUp() override {
    ipc_fixture_t::SetUp();
    spine::register_factories();
  }
};

TEST_F(global_cache_service_test, publishes_while_it_runs_and_only_with_a_directory) {
  const disk_cache_dirs_t dirs{base::string_t((root_ / "user").c_str()),
                               base::string_t((root_ / "system").c_str())};
  for (bool usable : {true, false}) {
    SCOPED_TRACE(usable ? "usable" : "without directory");
    fiber::scheduler_t scheduler;
    fiber::test::hang_guard_t guard(scheduler);
    fiber::spawn(&scheduler, [&] {
      global_cache_service_t service(true, usable ? dirs : disk_cache_dirs_t{});
      service.start();
      quiver::runtime_scope_t scope(quiver::flag_interproc);
      for (int i = 0; i < 1000 && usable && !find_global_cache_service(); ++i) fiber::sleep(1);
      EXPECT_EQ(static_cast<bool>(find_global_cache_service()), usable);
      // The console user's key is looked up first; nothing is published there.
      EXPECT_EQ(static_cast<bool>(find_cache_service(1234)), usable);
      EXPECT_EQ(static_cast<bool>(find_cache_service(no_console_uid)), usable);
      EXPECT_EQ(service.published(), usable);
      if (usable) {
        base::auto_acquire_t<disk_cache_t> user(new disk_cache_t(disk_cache_user, false, dirs));
        const spine::cache_ref_t entry = user->cache_open(1, "k");
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->cache_get_type(), 1);
        EXPECT_TRUE(entry->cache_write(base::auto_blob_t("v", 1)));
        EXPECT_TRUE(std::filesystem::exists(root_ / "system/cache/k.cache"));
      }
      service.stop();
      EXPECT_FALSE(find_global_cache_service());
    });
    EXPECT_EQ(scheduler.run(), 0u);
  }
}

}  // namespace
}  // namespace app
