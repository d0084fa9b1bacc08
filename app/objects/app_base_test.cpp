/*
 * Drives an application object through a real settings change and a posted task. The probe records
 * the locations its hook receives, and the test drains the queue by hand, so the order of posting
 * and running can be seen.
 */
#include "app/objects/app_base.h"

#include <gtest/gtest.h>

#include <vector>

#include "config/locations/data_locations_test_util.h"
#include "config/store/config_location.h"
#include "platform/main_queue.h"

namespace app {
namespace {

// A frontend-like object: its reloads noted, its queue the test's own.
class probe_app_t : public app_base_t {
 public:
  explicit probe_app_t(platform::main_queue_t& queue) : app_base_t(queue, config_flags_ui) {}
  void on_config_reloaded(std::uint32_t location) override { reloaded.push_back(location); }
  std::vector<std::uint32_t> reloaded;
};

class app_base_test : public config_test::root_fixture_t {
 protected:
  void SetUp() override {
    root_fixture_t::SetUp();
    as_user();
    ASSERT_TRUE(set_up(config_test::frontend, false));
  }
};

TEST_F(app_base_test, settings_changes_reach_the_object_and_work_reaches_its_main_thread) {
  platform::main_queue_t queue;
  probe_app_t application(queue);
  // Starts from an empty record, so the comparison below counts the reloads of the one set()
  // alone.
  application.reloaded.clear();
  application.provider()->set(config::config_location_user, "tq.ui.lang", "de");
  EXPECT_EQ(application.reloaded,
            std::vector<std::uint32_t>{static_cast<std::uint32_t>(config::config_location_user)});
  // The default hooks do nothing.
  application.reconnect_relay();
  EXPECT_TRUE(app_base_t::empty_text().empty());

  bool ran = false;
  application.post(main_task_t([&] { ran = true; }));
  // Posting from the main thread itself still only queues the task; it runs once the queue is
  // drained.
  EXPECT_FALSE(ran);
  queue.run_pending();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(application.is_main_thread());
}

}  // namespace
}  // namespace app
