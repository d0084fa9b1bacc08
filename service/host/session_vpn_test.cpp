// The session's VPN in the service: what it registers on the host's links,
// which queue its packets take, the feature switch, and that only a change
// of the permission reaches the feature.

#include "service/host/session_vpn.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fiber/test_helpers.h"
#include "protocol/session/vpn_control_packets.h"
#include "service/host/host_test_util.h"

namespace app {
namespace {

class idle_device_t final : public i_vpn_device_t {
 public:
  bool supported() const override { return true; }
  bool privileged() const override { return true; }
  bool open(const base::ip_address_t&, const base::ip_address_t&,
            const base::ip_address_t&) override {
    return false;
  }
  bool is_open() const override { return false; }
  bool write(const base::auto_blob_t&) override { return false; }
  void pause_reading() override {}
  void resume_reading() override {}
  void stop() override {}
};

struct host_side_t {
  explicit host_side_t(config::config_provider_t* provider, bool incoming) {
    services.store = provider;
    host.bind(incoming ? session_kind_incoming : session_kind_outgoing, &peer, &process);
  }
  test::fake_services_t services;
  test::fake_steps_t steps;
  test::fake_peer_link_t peer;
  test::fake_process_link_t process;
  host_request_t request;
  session_host_t host{services, steps, request};
};

// The control kinds pushed to the peer, each as "<kind>@<queue>".
std::string pushed_controls(const test::fake_peer_link_t& peer) {
  std::string out;
  for (const auto& sent : peer.pushed) {
    char id[8];
    std::snprintf(id, sizeof id, "0x%02x", unsigned{sent.bytes.at(0)});
    out += sent.bytes.at(0) == 0x40 ? std::to_string(sent.bytes.at(2)) : std::string(id);
    out += "@" + std::to_string(sent.queue) + " ";
  }
  return out;
}

TEST(session_vpn, registers_its_packets_sends_on_queue_2_and_passes_only_permission_changes) {
  fiber::test::run_on_fiber([](fiber::scheduler_t&) {
    test::memory_store_t settings;
    host_side_t side(&settings.store, false);
    session_vpn_t vpn(side.host, false,
                      [](i_vpn_device_listener_t&) { return std::make_unique<idle_device_t>(); });
    ASSERT_EQ(side.peer.types.size(), 3u);
    EXPECT_EQ(side.peer.types[0].first, 0x40);
    EXPECT_EQ(side.peer.types[1].first, 0x41);
    EXPECT_EQ(side.peer.types[2].first, 0x42);
    EXPECT_EQ(side.process.types, (std::vector<std::uint8_t>{0x43}));

    // The frontend's automatic start before the peer's grant: only the
    // configuration goes out; the grant then starts it, once.
    auto* start = new vpn_address_packet_t(vpn_address_packet_t::kind_auto);
    start->start_address.parse(base::string_t("172.18.0.0"));
    start->netmask.parse(base::string_t("255.255.255.252"));
    EXPECT_TRUE(vpn.take(test::packet_msg(side.process.source(), start)));
    EXPECT_EQ(pushed_controls(side.peer), "0x42@2 ");
    vpn.permission(permission_state_t(1 | 2 | 8));
    vpn.permission(permission_state_t(1 | 2 | 8));
    EXPECT_EQ(pushed_controls(side.peer), "0x42@2 0@2 ");
    EXPECT_EQ(vpn.feature().state(), vpn_feature_t::state_negotiating);
    // Another source's 0x43 is not the VPN's.
    int other = 0;
    auto* stranger = new vpn_address_packet_t(vpn_address_packet_t::kind_request);
    EXPECT_FALSE(vpn.take(test::packet_msg(&other, stranger)));
  });
}

TEST(session_vpn, the_feature_switch_decides_whether_a_session_has_one) {
  fiber::test::run_on_fiber([](fiber::scheduler_t&) {
    for (const char* value : {"", "true", "false"}) {
      test::memory_store_t settings;
      if (*value != 0) settings.set("tq.features.vpn", value);
      host_side_t side(&settings.store, true);
      const std::unique_ptr<session_vpn_t> vpn = make_session_vpn(side.host, true);
      EXPECT_EQ(vpn != nullptr, std::string(value) != "false") << value;
    }
  });
}

}  // namespace
}  // namespace app
