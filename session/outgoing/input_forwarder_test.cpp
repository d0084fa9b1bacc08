#include "session/outgoing/input_forwarder.h"

#include <gtest/gtest.h>

#include "channels/input/key_codes.h"
#include "session/outgoing/session_out_test_util.h"

namespace app {
namespace {

using lines_t = std::vector<std::string>;

constexpr std::uint16_t key_f5 = 7;

key_event_t key(std::uint16_t k, std::uint16_t flags = 0) {
  key_event_t e;
  e.key = k;
  e.flags = flags;
  return e;
}

struct input_fixture_t : ::testing::Test, test::session_parts_t {
  input_fixture_t() { allow(permission_input, true); }
  void wait_ms(std::int64_t ms) { now_us += ms * 1000; }

  std::int64_t now_us = 1'000'000;
  std::int32_t local_layout = 28;
  keyboard_layouts_t layouts{[this] { return local_layout; }};
  session_settings_t session_settings{
      settings.provider.get(), 42, facts, permissions, sender, view, nullptr, nullptr};
  pointer_capture_t capture{facts, permissions, sender, session_settings, view};
  input_forwarder_t subject{facts,  permissions, sender,    session_settings,
                            view,   capture,     sequences, [this] { return now_us; },
                            layouts};
};

TEST_F(input_fixture_t, plain_moves_are_thinned_to_one_per_8_ms) {
  wait_ms(9);
  subject.send_pointer(0, 10, 10, 0);
  wait_ms(5);
  subject.send_pointer(0, 11, 10, 0);  // dropped: 5 ms
  wait_ms(1);
  subject.send_pointer(1, 12, 10, 0);  // a button always goes
  wait_ms(8);
  subject.send_pointer(0, 13, 10, 0);  // dropped: exactly 8 ms
  wait_ms(9);
  subject.send_pointer(0, 12, 10, 0);  // same place: dropped, but the window restarts
  wait_ms(5);
  subject.send_pointer(0, 14, 10, 0);  // 5 ms after the restart
  wait_ms(9);
  subject.send_pointer(0, 15, 10, 0);
  subject.send_pointer(0, 16, 10, -120);  // the wheel always goes
  EXPECT_EQ(peer.take(), (lines_t{"ptr 0 10,10 b0 w0", "ptr 1 12,10 b1 w0", "ptr 2 15,10 b0 w0",
                                  "ptr 3 16,10 b0 w-120"}));
  EXPECT_EQ(image.refreshes, 4);
}

TEST_F(input_fixture_t, keys_and_pointer_events_count_apart) {
  facts.peer_capabilities = test::capabilities_of({"keyboard2"});
  sequences.key = 254;
  EXPECT_TRUE(subject.send_key(key(58), false));
  wait_ms(9);
  subject.send_pointer(1, 1, 1, 0);
  EXPECT_TRUE(subject.send_key(key(58, key_event_t::flag_key_up), false));
  EXPECT_TRUE(subject.send_key(key(59), false));
  const lines_t sent = peer.take();
  ASSERT_EQ(sent.size(), 5u);
  // The layout check ran before the first key: option 14.
  EXPECT_EQ(sent[0], "opt 14=0");
  EXPECT_EQ(sent[1], "key 254 k58 f0 c0");
  EXPECT_EQ(sent[2], "ptr 0 1,1 b1 w0");
  EXPECT_EQ(sent[3], "key 255 k58 f8 c0");
  EXPECT_EQ(sent[4], "key 0 k59 f0 c0");
  // Motion records take the pointer counter.
  subject.send_motion_input(extended_pointer_packet_t());
  EXPECT_EQ(peer.take(), (lines_t{"id 68"}));
  EXPECT_EQ(sequences.pointer.load(), 2u);
}

TEST_F(input_fixture_t, texts_go_whole_or_as_key_pairs) {
  EXPECT_TRUE(subject.send_text("ab"));
  // No "keyboard2": legacy packets, press and release each, numbered in turn.
  EXPECT_EQ(peer.take(),
            (lines_t{"leg 0 d1 c65 m0", "leg 1 d0 c65 m0", "leg 2 d1 c66 m0", "leg 3 d0 c66 m0"}));
  facts.peer_capabilities = test::capabilities_of({"string_input"});
  EXPECT_TRUE(subject.send_text("ab"));
  EXPECT_EQ(peer.take(), (lines_t{"txt 4 ab"}));
  // A character without a legacy key stops the text.
  facts.peer_capabilities = 0;
  EXPECT_FALSE(subject.send_text("a\xC3\xA9z"));
  EXPECT_EQ(peer.take(), (lines_t{"leg 5 d1 c65 m0", "leg 6 d0 c65 m0"}));
  EXPECT_FALSE(subject.send_key(key(KC_INVALID), false));
}

TEST_F(input_fixture_t, keys_need_input_and_focus_unless_forced) {
  facts.peer_capabilities = test::capabilities_of({"keyboard2", "android_keys"});
  image.focus = false;
  EXPECT_FALSE(subject.send_key(key(58), false));
  // F5 to a mobile peer goes as key 115 with force.
  subject.send_mobile_key(key(key_f5, key_event_t::flag_key_up | 1));
  subject.send_mobile_key(key(58));
  const lines_t sent = peer.take();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), "key 0 k115 f8 c0");
  // The panel's content decides when it answers.
  image.focus = true;
  panel.content_answers = true;
  panel.content_view = -2;
  EXPECT_FALSE(subject.send_key(key(58), false));
  panel.content_view = 0;
  EXPECT_TRUE(subject.send_key(key(58), false));
  permissions.set_enabled(permission_input, false);
  EXPECT_FALSE(subject.send_key(key(58), true));
  facts.playback = true;
  EXPECT_TRUE(subject.send_key(key(58), true));
  EXPECT_TRUE(subject.send_text("x"));
}

TEST_F(input_fixture_t, the_whiteboard_rides_on_pointer_events) {
  permission_state_t whiteboard;
  whiteboard.set_allowed(true);
  permissions.set(permission_whiteboard, whiteboard);
  subject.set_drawing_colour(0x00FF0000);
  subject.set_whiteboard_tool(1);
  wait_ms(9);
  subject.send_pointer(1, 5, 6, 0);  // press: the stroke starts
  wait_ms(9);
  subject.send_pointer(1, 7, 8, 0);  // moves while drawing go with no buttons
  wait_ms(9);
  subject.send_pointer(2, 9, 9, 0);  // release: the stroke ends
  EXPECT_EQ(peer.take(), (lines_t{"tool 1", "wb+ 5,6 c16711680", "ptr 0 7,8 b0 w0", "wb- 9,9 0"}));
  EXPECT_FALSE(subject.drawing());
  // Escape closes an open stroke and is not sent as a key.
  wait_ms(9);
  subject.send_pointer(1, 1, 1, 0);
  EXPECT_TRUE(subject.send_key(key(KC_ESCAPE), false));
  EXPECT_EQ(peer.take(), (lines_t{"wb+ 1,1 c16711680", "wb- 0,0 1"}));
  // Escape with no stroke picks the pointer tool.
  EXPECT_TRUE(subject.send_key(key(KC_ESCAPE), false));
  EXPECT_EQ(subject.whiteboard_tool(), 11);
  EXPECT_EQ(peer.take(), (lines_t{"tool 0"}));
  // A right click off a stroke picks it too; the panel hears each change.
  subject.set_whiteboard_tool(3);
  subject.send_pointer(4, 2, 2, 0);
  EXPECT_EQ(subject.whiteboard_tool(), 11);
  peer.take();
  EXPECT_EQ(panel.take(), (lines_t{"tool 1", "tool 11", "tool 3", "tool 11"}));
  subject.set_whiteboard_tool(2);
  subject.clear_whiteboard();
  EXPECT_EQ(subject.whiteboard_tool(), 0);
  EXPECT_EQ(peer.queues, (std::vector<std::uint8_t>{3, 3}));
  EXPECT_EQ(peer.take(), (lines_t{"tool 2", "tool 10"}));
  EXPECT_EQ(panel.take(), (lines_t{"tool 2", "tool 0"})) << "clearing is told like a pick";
}

TEST_F(input_fixture_t, layouts_are_compared_once_per_change) {
  facts.peer_capabilities = test::capabilities_of({"keyboard2", "keyboard_unicode"});
  layouts.set_peer(28);
  subject.check_layouts();
  EXPECT_FALSE(layouts.differ());
  subject.check_layouts();
  local_layout = 30;
  subject.check_layouts();
  EXPECT_TRUE(layouts.differ());
  EXPECT_EQ(panel.take(), (lines_t{"layout 28", "layout 30"}));
  EXPECT_EQ(peer.take(), (lines_t{"opt 14=0", "opt 14=0"}));
  // The keyboard mode picks characters: 2 yes, 1 no, 0 when layouts differ.
  EXPECT_TRUE(subject.sends_characters());
  session_settings.set_keyboard_mode(1, 28);
  EXPECT_FALSE(subject.sends_characters());
  session_settings.set_keyboard_mode(2, 28);
  EXPECT_TRUE(subject.sends_characters());
  facts.peer_capabilities = test::capabilities_of({"keyboard2"});
  EXPECT_FALSE(subject.sends_characters());
}

TEST(input_tables, mobile_and_legacy_keys) {
  const std::uint16_t mobile[][2] = {{2, 118},  {11, 118}, {7, 115},  {31, 115},
                                     {8, 116},  {80, 116}, {9, 123},  {10, 117},
                                     {13, 120}, {14, 119}, {83, 121}, {58, 0}};
  for (const auto& row : mobile) EXPECT_EQ(mobile_key_of(row[0]), row[1]) << row[0];
  key_event_t c;
  c.kind = key_event_t::op_char;
  c.character = 'q';
  EXPECT_EQ(legacy_code_of(c), 'Q');
  c.character = 0xE9;
  EXPECT_EQ(legacy_code_of(c), 0);
  EXPECT_EQ(legacy_code_of(key(KC_RETURN)), 0x0d);
}

}  // namespace
}  // namespace app
