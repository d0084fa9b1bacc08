// The real executable as a per-user service with and without a relay in its
// settings: registration at the loopback test relay and the network status
// a frontend receives.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/ipc/ipc_role.h"
#include "base/error/result_codes.h"
#include "net/packets/connect_state.h"
#include "protocol/service/link_packets.h"
#include "service/core/network_connection_test_util.h"
#include "service/core/service_process_test_util.h"
#include "testing/test_relay.h"

namespace app {
namespace {

using test::service_link_t;
using test::service_process_t;

base::upid_t self() { return base::upid_t(base::current_pid()); }

class service_relay_test : public test::ipc_test_t {
 protected:
  std::unique_ptr<service_process_t> start_service(const std::string& settings) {
    for (const char* dir : {"etc", "var/log"}) std::filesystem::create_directories(root_ / dir);
    write("etc/korvane/system.conf", settings);
    auto service = std::make_unique<service_process_t>(root_.string(), prefix_.c_str());
    EXPECT_GT(service->pid(), 0);
    EXPECT_TRUE(service->log_shows("Service ready")) << service->log();
    return service;
  }

  // A frontend's served link; its network status packets are taken.
  static void open_frontend(service_link_t& link) {
    link.take<relay_address_list_packet_t>();
    ASSERT_TRUE(result_is_success(
        link.writer().send(client_properties_packet_t(string_map_t(), base::auto_blob_t(), 0))));
  }
};

TEST_F(service_relay_test, registers_at_the_configured_relay_and_tells_a_frontend) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  std::unique_ptr<service_process_t> service =
      start_service(relay.client_settings_text("r1") + "tq.tqnet.listen_socket=0\n");
  ASSERT_TRUE(service->log_shows("registered as", 20000)) << service->log();

  std::uint32_t id = 0;
  for (const auto& client : relay.clients())
    if (client.online) id = client.id;
  ASSERT_NE(id, 0u);
  EXPECT_NE(service->log().find("registered as " + std::to_string(id)), std::string::npos)
      << service->log();

  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.open(prefix_, false) && ns.register_self(ipc_role_frontend, self()));
    service_link_t frontend(ns, self());
    open_frontend(frontend);
    // The current state comes at once; it is the connected one by now.
    auto status = frontend.next<relay_address_list_packet_t>();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->kind, 0);
    EXPECT_EQ(status->state.state, tqnet::connect_state_t::state_connected);
    EXPECT_EQ(std::string(status->state.current_relay.c_str()), relay.address("r1"));
    frontend.socket().close();
  });
  service->terminate();
  EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
}

TEST_F(service_relay_test, a_network_session_request_is_checked_and_reaches_the_stand_in_host) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  const std::string settings = relay.client_settings_text("r1") + "tq.tqnet.listen_socket=0\n";
  std::unique_ptr<service_process_t> service = start_service(settings);
  ASSERT_TRUE(service->log_shows("registered as", 20000)) << service->log();
  std::uint32_t id = 0;
  for (const auto& client : relay.clients())
    if (client.online) id = client.id;
  ASSERT_NE(id, 0u);
  tqnet::test::run_test([&](fiber::scheduler_t&) {
    tqnet::test::socket_client_t requester(settings);
    ASSERT_TRUE(tqnet::test::poll_until([&] { return requester.registered(); }));
    {
      // The built-in settings admit it; no session host is built yet.
      test::requester_link_t link(requester, id);
      EXPECT_EQ(link.ask(test::session_request()), std::int64_t{desk_rt_internal_error});
      EXPECT_TRUE(tqnet::test::wait_event(link.socket.get(), "close_msg_t"));
    }
    {
      test::requester_link_t link(requester, id);
      session_request_packet_t request = test::session_request();
      request.lowest_version = 5;
      request.highest_version = 9;
      EXPECT_EQ(link.ask(request), std::int64_t{desk_rt_invalid_ver});
    }
  });
  EXPECT_TRUE(service->log_shows("not built")) << service->log();
  service->terminate();
  EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
}

TEST_F(service_relay_test, without_a_relay_stays_offline_and_says_so_once) {
  std::unique_ptr<service_process_t> service = start_service("");
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.open(prefix_, false) && ns.register_self(ipc_role_frontend, self()));
    service_link_t frontend(ns, self());
    open_frontend(frontend);
    EXPECT_FALSE(frontend.next<relay_address_list_packet_t>(500));
    frontend.socket().close();
  });
  service->terminate();
  EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
  const std::string log = service->log();
  const std::string line = "the service stays offline";
  ASSERT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << log;
  EXPECT_EQ(log.find("registered as"), std::string::npos) << log;
}

}  // namespace
}  // namespace app
