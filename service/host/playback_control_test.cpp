#include "service/host/playback_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace app {
namespace {

class fake_player_t : public i_playback_player_t {
 public:
  void set_paused(bool p) override { calls.push_back("paused " + std::to_string(p)); }
  void set_speed(double s) override {
    speed = s;
    calls.push_back("speed");
  }
  void restart() override { calls.push_back("restart"); }
  void seek(std::uint64_t p) override { calls.push_back("seek " + std::to_string(p)); }
  void renderer_ready(bool r) override { calls.push_back("ready " + std::to_string(r)); }
  std::vector<std::string> calls;
  double speed = 0;
};

TEST(playback_control, the_frontends_controls_reach_the_player) {
  struct row_t {
    std::uint32_t kind;
    bool flag;
    std::uint32_t value;
    std::uint64_t position;
    const char* call;  // null: ignored
  };
  const row_t rows[] = {
      {1, true, 0, 0, "paused 1"},   {1, false, 0, 0, "paused 0"},
      {2, false, 15000, 0, "speed"}, {3, true, 7, 9, nullptr},  // unknown to the player
      {4, false, 0, 0, "restart"},   {5, false, 0, 123456789012, "seek 123456789012"},
      {6, true, 0, 0, "ready 1"},    {0, true, 1, 1, nullptr},
      {7, true, 1, 1, nullptr},      {8, true, 1, 1, nullptr},
  };
  for (const row_t& row : rows) {
    fake_player_t player;
    playback_control_packet_t packet(row.kind);
    packet.flag = row.flag;
    packet.value32 = row.value;
    packet.value64 = row.position;
    EXPECT_EQ(apply_playback_control(packet, player), row.call != nullptr) << row.kind;
    EXPECT_EQ(player.calls,
              row.call ? std::vector<std::string>{row.call} : std::vector<std::string>{})
        << row.kind;
    if (row.kind == 2) {
      EXPECT_DOUBLE_EQ(player.speed, 1.5);
    }
  }
}

TEST(playback_control, speeds_travel_as_ten_thousandths_and_come_back_unchanged) {
  EXPECT_DOUBLE_EQ(playback_speed_from_wire(15000), 1.5);
  const playback_control_packet_t state = playback_state_report(4200, 1.5, true);
  EXPECT_EQ(state.kind, 0u);
  EXPECT_EQ(state.value32, 15000u);
  EXPECT_EQ(state.value64, 4200u);
  EXPECT_TRUE(state.flag);
  for (std::uint32_t v = 1; v <= 200000; ++v) {
    ASSERT_EQ(playback_speed_to_wire(playback_speed_from_wire(v)), v);
  }
  EXPECT_EQ(playback_speed_to_wire(-2.0), 0u);
  EXPECT_EQ(playback_speed_to_wire(std::nan("")), 0u);
  EXPECT_EQ(playback_speed_to_wire(1e300), 0xFFFFFFFFu);
}

TEST(playback_control, a_recording_that_does_not_open_ends_with_its_reason) {
  EXPECT_EQ(playback_open_failure_reason(1), 15u);
  EXPECT_EQ(playback_open_failure_reason(3), 17u);
  EXPECT_EQ(playback_open_failure_reason(2), 16u);
  EXPECT_EQ(playback_open_failure_reason(-1), 16u);
}

}  // namespace
}  // namespace app
