#include "session/incoming/link_monitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app {
namespace {

// Records every preset call in order, the state holder's among them.
class recording_target_t final : public i_preset_target_t {
 public:
  class holder_t final : public state_holder_t {
   public:
    explicit holder_t(std::vector<std::string>& log) : log_(log) {}
    void set(std::uint32_t index, bool value) override {
      log_.push_back("set " + std::to_string(index) + (value ? " on" : " off"));
    }
    void restore(std::uint32_t index) override {
      log_.push_back("restore " + std::to_string(index));
    }
    void apply() override { log_.push_back("apply"); }
    void restore_all() override { log_.push_back("reset"); }

   private:
    std::vector<std::string>& log_;
  };

  void set_quality_level(std::uint32_t level, std::uint8_t urgency) override {
    log.push_back("level " + std::to_string(level) + "/" + std::to_string(urgency));
  }
  void set_vp8_quality(std::uint32_t quality) override {
    log.push_back("vp8 " + std::to_string(quality));
  }
  void set_audio_bitrate_level(std::uint32_t level) override {
    log.push_back("audio " + std::to_string(level));
  }
  state_holder_t* state_holder() override { return with_holder ? &holder : nullptr; }

  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(log);
    return out;
  }

  std::vector<std::string> log;
  holder_t holder{log};
  bool with_holder = true;
};

using log_t = std::vector<std::string>;

struct monitor_fixture_t : ::testing::Test {
  recording_target_t target;
  std::uint64_t now = 1'000'000;
  session_link_monitor_t monitor{target, [this] { return now; }};
};

// The preset a direct connection gets for one rate and mode (kind-7 value = mode + 1).
log_t preset_for(double rate, std::uint32_t mode) {
  recording_target_t target;
  session_link_monitor_t monitor(target, [] { return std::uint64_t{1}; });
  monitor.set_route(2, false);
  monitor.on_adaptive_request(mode + 1, true);
  EXPECT_TRUE(target.take().empty()) << "no rate yet";
  monitor.set_rate(rate);
  EXPECT_TRUE(monitor.applied());
  return target.take();
}

TEST(link_presets, each_band_and_mode_gives_its_row_in_order) {
  const log_t head = {"reset", "set 3 off"};
  struct row_t {
    double rate;
    std::uint32_t mode;
    log_t calls;
  };
  const row_t rows[] = {
      {1500, 0, {"level 9/1", "vp8 45", "audio 32", "restore 3", "apply"}},
      {9000, 1, {"level 9/1", "vp8 45", "audio 32", "restore 3", "apply"}},
      {1500, 2, {"level 8/1", "vp8 35", "audio 16", "apply"}},
      {1499.9, 0, {"level 9/1", "vp8 45", "audio 16", "apply"}},
      {500, 1, {"level 7/1", "vp8 35", "audio 14", "apply"}},
      {500, 2, {"level 4/1", "vp8 25", "audio 10", "set 1 off", "apply"}},
      {250, 0, {"level 9/1", "vp8 35", "audio 16", "apply"}},
      {499, 1, {"level 7/1", "vp8 25", "audio 12", "set 1 off", "apply"}},
      {250, 2, {"level 4/1", "vp8 15", "audio 8", "set 1 off", "set 2 off", "apply"}},
      {90, 0, {"set 1 off", "set 2 off", "level 7/1", "vp8 15", "audio 12", "apply"}},
      {249, 1, {"set 1 off", "set 2 off", "level 4/1", "vp8 10", "audio 8", "apply"}},
      {90,
       2,
       {"set 1 off", "set 2 off", "level 3/1", "vp8 5", "audio 6", "set 4 off", "set 5 off",
        "apply"}},
      {89.9,
       0,
       {"set 1 off", "set 2 off", "set 4 off", "set 5 off", "level 4/1", "vp8 5", "audio 8",
        "apply"}},
      {1,
       1,
       {"set 1 off", "set 2 off", "set 4 off", "set 5 off", "level 3/1", "vp8 2", "audio 4",
        "apply"}},
      {-5,
       2,
       {"set 1 off", "set 2 off", "set 4 off", "set 5 off", "level 2/1", "vp8 0", "audio 2",
        "set 0 off", "apply"}},
  };
  for (const row_t& row : rows) {
    log_t expected = head;
    expected.insert(expected.end(), row.calls.begin(), row.calls.end());
    EXPECT_EQ(preset_for(row.rate, row.mode), expected) << row.rate << " mode " << row.mode;
  }
}

TEST(link_presets, band_thresholds_belong_to_the_band_above) {
  EXPECT_EQ(rate_band_for(false, 1500), rate_band_t::top);
  EXPECT_EQ(rate_band_for(false, 500), rate_band_t::high);
  EXPECT_EQ(rate_band_for(false, 250), rate_band_t::middle);
  EXPECT_EQ(rate_band_for(false, 90), rate_band_t::low);
  EXPECT_EQ(rate_band_for(false, 89.99), rate_band_t::lowest);
  EXPECT_EQ(rate_band_for(true, 0), rate_band_t::top);
}

TEST_F(monitor_fixture_t, a_relayed_connection_waits_two_and_a_half_seconds_after_the_start) {
  monitor.stamp_start();
  monitor.set_route(1, false);
  monitor.on_adaptive_request(2, true);
  monitor.set_rate(300);
  EXPECT_TRUE(target.take().empty());
  now += session_link_monitor_t::relayed_wait_us - 1;
  monitor.set_rate(301);
  EXPECT_TRUE(target.take().empty());
  now += 1;
  monitor.set_rate(300);
  EXPECT_EQ(target.take(),
            (log_t{"reset", "set 3 off", "level 7/1", "vp8 25", "audio 12", "set 1 off", "apply"}));
  // Applied once per activation: later rates change nothing.
  monitor.set_rate(2000);
  EXPECT_TRUE(target.take().empty());
}

TEST_F(monitor_fixture_t, a_local_network_gets_the_top_band_without_a_rate) {
  monitor.set_route(1, true);
  monitor.set_mode(2);
  EXPECT_TRUE(target.take().empty()) << "not active yet";
  monitor.activate();
  EXPECT_EQ(target.take(),
            (log_t{"reset", "set 3 off", "level 8/1", "vp8 35", "audio 16", "apply"}));
  // A new mode applies again at once.
  monitor.set_mode(0);
  EXPECT_EQ(target.take().size(), 7u);
}

TEST_F(monitor_fixture_t, same_rate_twice_and_a_route_packet_clearing_the_rate) {
  monitor.on_adaptive_request(1, true);
  monitor.set_route(2, false);
  monitor.set_rate(700);
  EXPECT_EQ(target.take().size(), 6u);
  monitor.deactivate();
  monitor.on_adaptive_request(1, true);
  EXPECT_EQ(target.take().size(), 6u) << "activation applies the known rate";
  monitor.set_rate(700);
  EXPECT_TRUE(target.take().empty());
  // A zero rate always sets level 7 and VP8 20 at once.
  monitor.set_rate(0);
  EXPECT_EQ(target.take(), (log_t{"level 7/1", "vp8 20"}));
  monitor.set_rate(0);
  EXPECT_TRUE(target.take().empty());
  monitor.set_rate(700);
  monitor.set_route(2, false);
  monitor.set_rate(700);  // counts as new after the route packet
  EXPECT_TRUE(target.take().empty()) << "already applied for this activation";
}

TEST_F(monitor_fixture_t, rates_before_activation_are_ignored_and_urgency_follows_the_mark) {
  monitor.set_route(2, false);
  monitor.set_rate(600);
  monitor.on_adaptive_request(1, false);  // stream not allowed: urgency cleared first
  EXPECT_TRUE(target.take().empty()) << "the early rate was not kept";
  monitor.set_rate(600);
  EXPECT_EQ(target.take(),
            (log_t{"reset", "set 3 off", "level 9/0", "vp8 45", "audio 16", "apply"}));
  EXPECT_EQ(monitor.urgent(), 1);
  monitor.on_adaptive_request(0, true);
  EXPECT_FALSE(monitor.active());
  // A mode above 2 switches only the band's items.
  monitor.set_mode(3);
  monitor.activate();
  EXPECT_EQ(target.take(), (log_t{"reset", "set 3 off", "apply"}));
}

TEST_F(monitor_fixture_t, without_a_state_holder_nothing_is_applied) {
  target.with_holder = false;
  monitor.set_route(1, true);
  monitor.on_adaptive_request(1, true);
  EXPECT_TRUE(target.take().empty());
  EXPECT_FALSE(monitor.applied());
  target.with_holder = true;
  monitor.set_mode(0);
  EXPECT_TRUE(monitor.applied());
}

}  // namespace
}  // namespace app
