#include "session/outgoing/restarted_peer_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/client/service_client.h"
#include "session/outgoing/outgoing_session_test_util.h"

namespace app {
namespace {

using test::outgoing_session_fixture_t;

TEST_F(outgoing_session_fixture_t, an_end_while_the_peer_restarts_shows_the_restart_dialog) {
  auto session = make();
  session->start();
  accept(*session);
  ASSERT_TRUE(service.deliver(session_packet_14_t(10)));
  session->on_link_closed();
  EXPECT_TRUE(ui.called("dialog 7 0/1"));
}

// A service client without a link: the watch requests go nowhere, the
// answers come from the test.
class linkless_client_t final : public service_client_t {
 public:
  linkless_client_t() : service_client_t(nullptr) {}

 protected:
  ipc_namespace_t* ipc_namespace() override { return nullptr; }
  ipc_endpoint_t* ipc_endpoint() override { return nullptr; }
  void on_network_result(const result_t&) override {}
};

// The restarting peer is watched from event 10: answers while it is still
// on its old relay link change nothing; its return after it was gone, or on
// a link of its own, reconnects once; a failed restart ends the watch.
TEST_F(outgoing_session_fixture_t, the_watch_reconnects_once_the_restarted_peer_is_back) {
  linkless_client_t client;
  outgoing_session_config_t config;
  config.service_client = &client;
  auto session = make(config);
  std::vector<std::string> reopened;
  session->set_reconnect_handler(
      [&](const base::string_t& address, std::uint32_t) { reopened.push_back(address.c_str()); });
  session->start();
  accept(*session);
  session->auth().set_restart_pending(1);
  tqnet::peer_info_t peer;
  peer.client_id = 123456789;
  peer.flags = tqnet::peer_info_t::flag_online;
  const base::ip_address_t relay_side(base::ipv4_address_t(10, 0, 0, 7));
  // The watch's answer: online on the relay link of `port`, or not found.
  const auto answer = [&](outgoing_session_t& to, std::uint16_t port) {
    peer.flags = port != 0 ? tqnet::peer_info_t::flag_online : 0;
    peer.endpoint = tqnet::net_address_t(relay_side, port);
    to.peer_watch().on_peer(port != 0 ? result_t::from_result_code(result_success)
                                      : result_t::from_tqnet_code(tqnet_not_found),
                            port != 0 ? peer : tqnet::peer_info_t(),
                            tqnet::net_address_t(123456789u));
  };
  // Unwatched, no answer counts.
  answer(*session, 0);
  answer(*session, 4000);
  EXPECT_TRUE(reopened.empty());
  ASSERT_TRUE(service.deliver(session_packet_14_t(10)));
  answer(*session, 4000);
  answer(*session, 4000);
  EXPECT_TRUE(reopened.empty());
  answer(*session, 0);
  answer(*session, 4000);
  EXPECT_EQ(reopened, std::vector<std::string>({"peer"}));
  answer(*session, 0);
  answer(*session, 4001);
  EXPECT_EQ(reopened.size(), 1u);
  session.reset();

  // Back on a new link before any pass saw it gone.
  session = make(config);
  session->set_reconnect_handler(
      [&](const base::string_t& address, std::uint32_t) { reopened.push_back(address.c_str()); });
  session->start();
  accept(*session);
  session->auth().set_restart_pending(1);
  ASSERT_TRUE(service.deliver(session_packet_14_t(10)));
  answer(*session, 4000);
  answer(*session, 4002);
  EXPECT_EQ(reopened.size(), 2u);
  session.reset();

  auto failed = make(config);
  failed->set_reconnect_handler(
      [&](const base::string_t& address, std::uint32_t) { reopened.push_back(address.c_str()); });
  failed->start();
  accept(*failed);
  failed->auth().set_restart_pending(1);
  ASSERT_TRUE(service.deliver(session_packet_14_t(10)));
  ASSERT_TRUE(service.deliver(session_packet_14_t(11)));
  answer(*failed, 0);
  answer(*failed, 4003);
  EXPECT_EQ(reopened.size(), 2u);
}

}  // namespace
}  // namespace app
