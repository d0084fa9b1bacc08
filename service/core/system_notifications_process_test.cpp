// The real executable as the system-wide service, run as root, registered at
// the loopback test relay: processes of another user reach their own user's
// notification service and hear the machine's client id, while root's
// services and every other user's stay closed to them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "service/core/client_process_test_util.h"
#include "service/core/service_process_test_util.h"
#include "testing/test_relay.h"

namespace app {
namespace {

using test::client_process_t;
using test::service_process_t;

constexpr std::uint32_t second_uid = 65533;

class system_notifications_process_test : public test::ipc_test_t {
 protected:
  void SetUp() override {
    ipc_test_t::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the system-wide service";
    for (const char* dir : {"etc/korvane", "var/log"}) {
      std::filesystem::create_directories(root_ / dir);
    }
  }
  void TearDown() override {
    if (service_) {
      service_->terminate();
      EXPECT_EQ(service_->wait_exit(10000), 0) << service_->log();
    }
    ipc_test_t::TearDown();
  }

  std::unique_ptr<service_process_t> service_;
};

// The users' processes are programs of their own, linked to the service
// and calling through RPC runtimes of their own: this process has the
// relay's threads, which a forked child could find holding a lock.
TEST_F(system_notifications_process_test, a_users_process_reaches_its_own_users_service_alone) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  std::ofstream(root_ / "etc/korvane/system.conf", std::ios::trunc)
      << relay.client_settings_text("r1") + "tq.tqnet.listen_socket=0\n";
  service_ = std::make_unique<service_process_t>(root_.string(), prefix_.c_str(), "--service");
  ASSERT_GT(service_->pid(), 0);
  ASSERT_TRUE(service_->log_shows("registered as", 20000)) << service_->log();
  std::uint32_t id = 0;
  for (const auto& client : relay.clients()) {
    if (client.online) id = client.id;
  }
  ASSERT_NE(id, 0u);

  // The first user: its own service answers a request with the machine's
  // id; root's services are not to be found, nor opened by name. It stays
  // while the second looks, so that the first user's service is there.
  client_process_t first(root_, prefix_, test::other_uid,
                         {"user-notifications", "first", std::to_string(id)}, true);
  ASSERT_TRUE(first.started());
  EXPECT_TRUE(first.result(90000)) << service_->log();

  // A second user, linked too, finds its own service but not the first
  // user's, whose objects it cannot open.
  client_process_t second(root_, prefix_, second_uid,
                          {"user-notifications", "second", std::to_string(test::other_uid)});
  ASSERT_TRUE(second.started());
  EXPECT_TRUE(second.result(90000)) << service_->log();
  EXPECT_EQ(second.release(), 0);
  EXPECT_EQ(first.release(), 0);
}

}  // namespace
}  // namespace app
