#include "channels/recording/screen_recording_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/threading/msg_loop.h"
#include "config/store/config_test_util.h"
#include "config/store/text_layer.h"

namespace app {
namespace {

struct sink_t : i_recording_request_sink_t {
  bool send(const tqnet::packet_t& packet) override {
    sent.push_back(dynamic_cast<const screen_recording_packet_t&>(packet));
    return true;
  }
  std::vector<screen_recording_packet_t> sent;
};

struct listener_t : i_screen_recording_listener_t {
  void frame_changed(const base::rect_t& frame) override { frames.push_back(frame); }
  void state_changed() override { ++states; }
  std::vector<base::rect_t> frames;
  int states = 0;
};

class recording_client_test_t : public ::testing::Test {
 protected:
  recording_client_test_t() {
    provider_.add_layer(config::config_location_defaults,
                        std::make_unique<config::config_text_layer_t>(
                            defaults_.data(), static_cast<std::uint32_t>(defaults_.size())));
    provider_.add_layer(config::config_location_system,
                        std::make_unique<config_test::memory_layer_t>());
    loop_.start("recording_client");
    client_ = std::make_unique<screen_recording_client_t>(&provider_, &loop_, this);
    client_->set_endpoint(&sink_);
    client_->add_listener(&listener_);
  }
  ~recording_client_test_t() override {
    client_.reset();
    loop_.stop();
  }
  // Everything posted so far has run.
  void settle() {
    loop_.send(base::ret_method_t<void>([] {}));
  }

  const std::string defaults_ = "tq.features.screen_recording=false\n";
  config::config_provider_t provider_;
  base::msg_loop_t loop_;
  sink_t sink_;
  listener_t listener_;
  std::unique_ptr<screen_recording_client_t> client_;
};

TEST_F(recording_client_test_t, the_feature_turned_on_registers_and_off_sends_nothing) {
  ASSERT_TRUE(
      provider_.set_bool(config::config_location_system, "tq.features.screen_recording", false));
  settle();
  EXPECT_TRUE(sink_.sent.empty());
  ASSERT_TRUE(
      provider_.set_bool(config::config_location_system, "tq.features.screen_recording", true));
  settle();
  ASSERT_EQ(sink_.sent.size(), 1u);
  EXPECT_EQ(sink_.sent[0].command, 8);
  EXPECT_FALSE(sink_.sent[0].flag);
  EXPECT_EQ(sink_.sent[0].process.pid, base::current_pid());
}

TEST_F(recording_client_test_t, the_identity_follows_the_alias_setting) {
  ASSERT_TRUE(provider_.set(config::config_location_system, "tq.tqnet.id", "123456789"));
  EXPECT_EQ(client_->identity().client_id, 123456789u);
  EXPECT_STREQ(client_->identity().alias.c_str(), "123456789");
  ASSERT_TRUE(provider_.set(config::config_location_system, "tq.tqnet.alias", "desk"));
  EXPECT_STREQ(client_->identity().alias.c_str(), "desk");
}

TEST_F(recording_client_test_t, a_periodic_report_changes_only_the_time) {
  client_->on_state_report(recording_record_packet_t(1 | 8, 5000, 2, {1, 2, 3, 4}, 9, "dir"));
  client_->on_state_report(recording_record_packet_t(64, 7000, 0, {}, 0, ""));
  settle();
  const recording_record_packet_t state = client_->state();
  EXPECT_EQ(state.value, 1u | 8u);
  EXPECT_EQ(state.item, 7000u);
  EXPECT_EQ(state.option, 2);
  EXPECT_EQ(state.second_item, 9u);
  EXPECT_EQ(std::string(state.text.c_str()), "dir");
  EXPECT_EQ(listener_.states, 2);

  screen_recording_packet_t notice(1);
  notice.second_rect = {10, 20, 30, 40};
  client_->on_request(notice);
  client_->on_request(screen_recording_packet_t(2));
  settle();
  ASSERT_EQ(listener_.frames.size(), 1u);
  EXPECT_EQ(listener_.frames[0].right, 30);
}

}  // namespace
}  // namespace app
