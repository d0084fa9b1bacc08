#include "app/startup/service_runner.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_role.h"
#include "app/ipc/ipc_test_util.h"

namespace app {
namespace {

struct service_log_t {
  int built = 0;
  bool system_wide = false;
  uint32_t self_pid = 0;
  int runs = 0;
  int sleeps = 0;
  int wakes = 0;
};

// While it runs it receives one power message of each kind.
class fake_service_t : public i_service_object_t {
 public:
  explicit fake_service_t(service_log_t& log) : log_(log) {}
  void run() override {
    ++log_.runs;
    on_power_message(power_message_t::will_sleep);
    on_power_message(power_message_t::has_powered_on);
  }
  void on_system_sleep() override { ++log_.sleeps; }
  void on_system_wake() override { ++log_.wakes; }

 private:
  service_log_t& log_;
};

class service_runner_test : public test::ipc_test_t {
 protected:
  service_factory_t factory() {
    return [this](bool system_wide, const base::upid_t& empty, const base::upid_t& self) {
      ++log_.built;
      log_.system_wide = system_wide;
      log_.self_pid = self.pid;
      EXPECT_FALSE(empty.is_valid());
      return std::make_unique<fake_service_t>(log_);
    };
  }

  service_log_t log_;
};

TEST_F(service_runner_test, runs_the_service_while_it_is_published) {
  const struct {
    bool system_wide;
    bool needs_root;
  } cases[] = {{false, false}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.system_wide);
    if (c.needs_root && ::geteuid() != 0) continue;
    log_ = service_log_t{};
    EXPECT_EQ(run_service(c.system_wide, factory(), prefix_), 0);
    EXPECT_EQ(log_.built, 1);
    EXPECT_EQ(log_.system_wide, c.system_wide);
    EXPECT_EQ(log_.self_pid, static_cast<uint32_t>(::getpid()));
    EXPECT_EQ(log_.runs, 1);
    EXPECT_EQ(log_.sleeps, 1);
    EXPECT_EQ(log_.wakes, 1);
    // Withdrawn before it was destroyed: later messages reach nobody.
    on_power_message(power_message_t::will_sleep);
    EXPECT_EQ(log_.sleeps, 1);
  }
}

TEST_F(service_runner_test, a_second_system_service_runs_nothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "the system-wide namespace is root's";
  ipc_namespace_t running(false);
  ASSERT_TRUE(running.create(prefix_, true));
  ASSERT_TRUE(running.register_self(ipc_role_service, base::upid_t(base::current_pid())));
  EXPECT_EQ(run_service(true, factory(), prefix_), 0);
  EXPECT_EQ(log_.built, 0);
  running.unregister_self();
  running.close();
}

}  // namespace
}  // namespace app
