#include "rpc/net/service/host_identity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "config/store/config_provider.h"
#include "config/store/text_layer.h"
#include "relay/relay_events.h"

namespace quiver_impl {
namespace {

struct recording_listener_t final : tqnet_provider_listener_t {
  void on_registration_changed(bool registered) override { changes.push_back(registered); }
  void on_incoming() override { ++incoming; }
  std::vector<bool> changes;
  int incoming = 0;
};

fiber::msg_ref_t state_msg(std::uint32_t status) {
  tqnet::connect_state_t state;
  state.state = status;
  return fiber::msg_ref_t(new tqnet::connect_state_changed_msg_t(nullptr, state));
}

std::unique_ptr<config::config_layer_t> text(const char* content) {
  return std::make_unique<config::config_text_layer_t>(
      content, static_cast<std::uint32_t>(std::strlen(content)));
}

TEST(host_identity, one_report_per_change_and_client_id_setting) {
  config::config_provider_t config;
  config.add_layer(1, text("tq.tqnet.id=0\n"));
  recording_listener_t listener;
  tqnet_host_identity_t provider(0, &listener, nullptr, &config, nullptr);
  EXPECT_FALSE(provider.is_registered());
  EXPECT_EQ(provider.own_client_id(), 0u);

  EXPECT_TRUE(provider.filter_message(state_msg(4)));
  EXPECT_TRUE(provider.filter_message(state_msg(4)));  // no change: not told again
  EXPECT_TRUE(provider.is_registered());
  EXPECT_TRUE(provider.filter_message(state_msg(2)));
  EXPECT_TRUE(provider.filter_message(state_msg(3)));
  EXPECT_TRUE(provider.filter_message(state_msg(4)));
  EXPECT_EQ(listener.changes, (std::vector<bool>{true, false, true}));
  provider.poke();  // registered, and without a relay connection: nothing

  // Other messages pass through untouched.
  EXPECT_FALSE(provider.filter_message(fiber::msg_ref_t(new tqnet::relay_event_msg_t())));

  // The highest location that holds the key wins.
  config.add_layer(6, text("tq.tqnet.id=4242\n"));
  EXPECT_EQ(provider.own_client_id(), 4242u);
}

}  // namespace
}  // namespace quiver_impl
