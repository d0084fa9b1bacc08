// The real executable as a per-user service with "tq.service.prevent_sleep":
// a logind of the test's own, on a private bus where the service looks for
// the system bus, hands out the inhibitor lock and watches it go.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ipc/ipc_role.h"
#include "platform/power/power_bus_test_util.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/service_packets.h"
#include "service/core/network_connection_test_util.h"
#include "service/core/service_process_test_util.h"

namespace app {
namespace {

using test::service_link_t;
using test::service_process_t;

class prevent_sleep_process_test : public test::ipc_test_t {
 protected:
  void TearDown() override {
    test::forget_rpc_table(prefix_);
    ipc_test_t::TearDown();
  }
  void write_settings(const std::string& settings) {
    for (const char* dir : {"etc/korvane", "var/log"}) {
      std::filesystem::create_directories(root_ / dir);
    }
    std::ofstream(root_ / "etc/korvane/system.conf", std::ios::trunc) << settings;
  }
};

TEST_F(prevent_sleep_process_test,
       sleep_is_held_off_while_the_setting_is_on_and_let_go_at_the_end) {
  std::filesystem::create_directories(root_ / "run" / "dbus");
  const std::string socket = (root_ / "run" / "dbus" / "system_bus_socket").string();
  platform::test::private_bus_t bus("unix:path=" + socket);
  if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon (Debian package dbus-daemon)";
  platform::test::fake_logind_t logind(bus.address());
  ASSERT_TRUE(logind.ready());
  const std::string hold = "sleep Korvane Korvane service running block";

  write_settings("tq.service.prevent_sleep=true\n");
  service_process_t service(root_.string(), prefix_.c_str(), "--local-service");
  ASSERT_TRUE(service.log_shows("Service ready", 20000)) << service.log();
  EXPECT_EQ(logind.calls(), std::vector<std::string>{hold}) << service.log();
  EXPECT_TRUE(logind.last_lock_held());

  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.open(prefix_, false) &&
                ns.register_self(ipc_role_frontend, base::upid_t(base::current_pid())));
    service_link_t link(ns, base::upid_t(base::current_pid()));
    ASSERT_TRUE(result_is_success(
        link.writer().send(client_properties_packet_t(string_map_t(), base::auto_blob_t(), 0))));
    // Off, then on again, each told as a settings process tells it.
    write_settings("tq.service.prevent_sleep=false\n");
    ASSERT_TRUE(result_is_success(link.writer().send(service_packet_07_t(6))));
    EXPECT_FALSE(logind.last_lock_held(5000)) << service.log();
    write_settings("tq.service.prevent_sleep=true\n");
    ASSERT_TRUE(result_is_success(link.writer().send(service_packet_07_t(6))));
    EXPECT_TRUE(tqnet::test::poll_until([&] { return logind.calls().size() == 2; }))
        << service.log();
    EXPECT_TRUE(logind.last_lock_held());
    link.socket().close();
    ns.unregister_self();
  });
  service.terminate();
  EXPECT_FALSE(logind.last_lock_held(5000)) << service.log();
  EXPECT_EQ(service.wait_exit(10000), 0) << service.log();
  EXPECT_EQ(logind.calls(), (std::vector<std::string>{hold, hold}));
  // Let go by the service itself at the end, not only by its exit.
  const std::string log = service.log();
  std::size_t releases = 0;
  for (std::size_t at = log.find("System sleep allowed again"); at != std::string::npos;
       at = log.find("System sleep allowed again", at + 1))
    ++releases;
  EXPECT_EQ(releases, 2u) << log;
}

}  // namespace
}  // namespace app
