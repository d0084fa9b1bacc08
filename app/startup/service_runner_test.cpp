#include "app/startup/service_runner.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_role.h"
#include "app/ipc/ipc_test_util.h"
#include "platform/power/power_bus_test_util.h"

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

// Runs until logind's sleep and wake, which it sends itself, came back to
// it through the service runner (bounded).
class logind_heard_service_t : public i_service_object_t {
 public:
  logind_heard_service_t(const std::string& bus, std::atomic<int>& sleeps, std::atomic<int>& wakes)
      : bus_(bus), sleeps_(sleeps), wakes_(wakes) {}
  void run() override {
    platform::test::signal_sender_t logind(bus_, true);
    if (!logind.ok()) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Again until heard: the runner's match may not be on the bus yet.
    while ((sleeps_ == 0 || wakes_ == 0) && std::chrono::steady_clock::now() < deadline) {
      logind.send("PrepareForSleep", true);
      logind.send("PrepareForSleep", false);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  void on_system_sleep() override { ++sleeps_; }
  void on_system_wake() override { ++wakes_; }

 private:
  std::string bus_;
  std::atomic<int>& sleeps_;
  std::atomic<int>& wakes_;
};

TEST_F(service_runner_test, the_service_hears_loginds_sleep_and_wake) {
  // The system bus where the runner looks for it, below the test's root.
  std::filesystem::create_directories(root_ / "run" / "dbus");
  const std::string socket = (root_ / "run" / "dbus" / "system_bus_socket").string();
  platform::test::private_bus_t bus("unix:path=" + socket);
  if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon (Debian package dbus-daemon)";
  std::atomic<int> sleeps{0};
  std::atomic<int> wakes{0};
  const service_factory_t make = [&](bool, const base::upid_t&, const base::upid_t&) {
    return std::make_unique<logind_heard_service_t>(bus.address(), sleeps, wakes);
  };
  EXPECT_EQ(run_service(false, make, prefix_), 0);
  EXPECT_GT(sleeps.load(), 0);
  EXPECT_GT(wakes.load(), 0);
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
