#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/dispatch/dispatch_test_util.h"
#include "base/dispatch/event_dispatcher.h"
#include "base/sync/wake_pipe.h"
#include "channels/input/input_test_util.h"
#include "channels/input/keyboard_input_feature.h"
#include "channels/input/pointer_input_feature.h"
#include "platform/clock_source.h"
#include "platform/input/input_test_util.h"
#include "protocol/channel/fake_packet_link_test_util.h"

namespace app {
namespace {

using event_t = platform::input_event_t;
using kind_t = platform::input_event_t::kind_t;

event_t keycode(std::uint32_t code, bool down) { return {kind_t::keycode, code, down, 0, 0}; }
event_t move(std::int32_t x, std::int32_t y) { return {kind_t::pointer_move, 0, false, x, y}; }
event_t button(std::uint32_t code, bool down) { return {kind_t::button, code, down, 0, 0}; }

key_event_t key(key_code_t code, bool released) {
  key_event_t event;
  event.key = code;
  event.flags = released ? key_event_t::flag_key_up : 0;
  return event;
}

std::vector<event_t> ten_releases() {
  std::vector<event_t> events;
  for (std::uint32_t code : input_injector_t::modifier_keycodes) {
    events.push_back(keycode(code, false));
  }
  return events;
}

// Features on a fake link over a recording platform injector; packets go
// in as the link would hand them over.
class input_feature_fixture : public ::testing::Test {
 protected:
  void SetUp() override { dispatcher_.start(); }
  void TearDown() override {
    base::test::on_control_thread(dispatcher_, [&] {
      keyboard_.stop();
      pointer_.stop();
    });
    dispatcher_.stop();
  }
  void start() {
    base::test::on_control_thread(dispatcher_, [&] {
      keyboard_.start();
      pointer_.start();
    });
  }
  void deliver(const tqnet::packet_t& packet) {
    ASSERT_TRUE(link_.deliver(test::wire_bytes(packet)));
  }
  std::vector<event_t> take() {
    std::lock_guard<std::mutex> guard(platform_.lock);
    return std::exchange(platform_.events, {});
  }
  // Waits (bounded) until `count` events were injected.
  std::vector<event_t> take(std::size_t count) {
    for (int round = 0; round < 2000; ++round) {
      {
        std::lock_guard<std::mutex> guard(platform_.lock);
        if (platform_.events.size() >= count) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return take();
  }
  // The values of the status packets sent so far, forgotten then.
  std::vector<std::uint32_t> statuses() {
    std::vector<std::uint32_t> values;
    for (const auto& sent : link_.sent) {
      if (sent.bytes.size() == 5 && sent.bytes[0] == 0x1c) {
        values.push_back(static_cast<std::uint32_t>(sent.bytes[1]) << 24 | sent.bytes[2] << 16 |
                         sent.bytes[3] << 8 | sent.bytes[4]);
      }
    }
    link_.sent.clear();
    return values;
  }

  base::event_dispatcher_t dispatcher_{1};
  base::wake_pipe_t wake_;
  test::fake_packet_link_t link_;
  test::scripted_input_session_t session_;
  platform::test::recording_input_injector_t platform_;
  input_injector_t injector_{&platform_, [] {
                               input_injector_options_t options;
                               options.secure_attention_keys = true;
                               return options;
                             }()};
  keyboard_input_feature_t keyboard_{&session_, &link_, &injector_, &dispatcher_, &wake_, false};
  pointer_input_feature_t pointer_{&session_, &link_, &injector_, nullptr, &dispatcher_, &wake_};
};

TEST_F(input_feature_fixture, keyboard_packets_are_injected_in_sequence_order) {
  start();
  keyboard_.set_input_enabled(true);
  deliver(text_input_packet_t(2, "b"));
  deliver(key_event_packet_t(1, key(47, true)));
  EXPECT_TRUE(take().empty());
  deliver(key_event_packet_t(0, key(47, false)));
  EXPECT_EQ(take(4), (std::vector<event_t>{keycode(38, true),
                                           keycode(38, false),
                                           {kind_t::key, 'b', true, 0, 0},
                                           {kind_t::key, 'b', false, 0, 0}}));
  EXPECT_EQ(session_.remote_inputs, 3);
}

TEST_F(input_feature_fixture, keyboard_status_rules) {
  start();
  // Input off: a press is refused with 16, its release still goes in, a
  // legacy press is dropped silently, a text is refused.
  deliver(key_event_packet_t(0, key(47, false)));
  deliver(key_event_packet_t(1, key(47, true)));
  deliver(key_packet_t(2, key(47, false)));
  deliver(text_input_packet_t(3, "x"));
  EXPECT_EQ(take(), std::vector<event_t>{keycode(38, false)});
  EXPECT_EQ(statuses(), (std::vector<std::uint32_t>{16, 16}));
  // The local user active: the same.
  keyboard_.set_input_enabled(true);
  take();
  session_.idle = false;
  deliver(key_event_packet_t(4, key(47, false)));
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(statuses(), std::vector<std::uint32_t>{16});
  session_.idle = true;
  // A key without a key code and an unknown legacy code are passed over:
  // no status, and held keys stay held.
  deliver(key_event_packet_t(5, key(KC_LSHIFT, false)));
  deliver(key_event_packet_t(6, key(112, false)));
  key_packet_t unknown(7, key(47, false));
  unknown.key_code = 0;
  deliver(unknown);
  EXPECT_TRUE(statuses().empty());
  EXPECT_EQ(injector_.held_modifiers(), std::vector<key_code_t>{KC_LSHIFT});
  take();
  // A legacy key that fails to go in is told with 16 and lets go of them.
  key_packet_t refused(8, key(47, false));
  refused.key_code = 0x10;
  platform_.refuse = true;
  deliver(refused);
  platform_.refuse = false;
  EXPECT_EQ(statuses(), std::vector<std::uint32_t>{16});
  EXPECT_TRUE(injector_.held_modifiers().empty());
}

TEST_F(input_feature_fixture, switching_input_off_releases_the_modifiers) {
  start();
  keyboard_.set_input_enabled(true);
  deliver(key_event_packet_t(0, key(KC_LSHIFT, false)));
  EXPECT_EQ(take(), std::vector<event_t>{keycode(50, true)});
  keyboard_.set_input_enabled(false);
  EXPECT_EQ(take(), ten_releases());
}

TEST_F(input_feature_fixture, secure_attention_needs_its_permission_only) {
  start();
  deliver(session_packet_0f_t(0));
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(session_.remote_inputs, 0);
  session_.sas = true;
  deliver(session_packet_0f_t(1));
  EXPECT_EQ(take().size(), 6u);
  EXPECT_TRUE(statuses().empty());
}

TEST_F(input_feature_fixture, pointer_mapping_both_ways) {
  platform::manual_clock_source_t clock;
  platform::scoped_clock_source_t scoped(clock);
  session_.origin = screen_point_t{100, 50};
  session_.scale = std::pair<float, float>{2.0f, 2.0f};
  start();
  pointer_.set_input_enabled(true);
  deliver(pointer_packet_t(0, 301, 40, 0, 0));
  EXPECT_EQ(take(), std::vector<event_t>{move(250, 70)});
  link_.sent.clear();
  pointer_.activity_changed({250, 70}, true);
  ASSERT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(link_.sent[0].bytes, test::wire_bytes(cursor_position_packet_t(300, 40, true)));
  // Without a capture area the position goes as it is.
  session_.origin.reset();
  EXPECT_EQ(pointer_.to_image({7, 8}), (screen_point_t{7, 8}));
}

TEST_F(input_feature_fixture, pointer_status_rules) {
  struct filter_t : i_pointer_filter_t {
    bool filter_pointer(std::int32_t, std::int32_t, std::uint32_t, std::int16_t) override {
      return consume;
    }
    bool consume = false;
  } filter;
  pointer_.add_pointer_filter(&filter);
  start();
  pointer_.set_input_enabled(true);
  struct step_t {
    bool consume;
    std::uint32_t buttons;
    std::vector<std::uint32_t> statuses;
  };
  const step_t steps[] = {
      {false, 0, {4}},              // applied for the first time
      {false, left_pressed, {}},    // still applied
      {true, left_pressed, {10}},   // refused: no longer applied, a press lost
      {true, right_pressed, {8}},   // another lost press
      {true, 0, {}},                // a refused move says nothing more
      {false, left_released, {4}},  // applied again
  };
  std::uint8_t sequence = 0;
  for (const step_t& step : steps) {
    filter.consume = step.consume;
    deliver(pointer_packet_t(sequence++, 10, 10, 0, step.buttons));
    EXPECT_EQ(statuses(), step.statuses) << int(sequence);
  }
  // Relative input has no effect and counts as refused.
  deliver(pointer_packet_t::relative_move(sequence++, 0, left_pressed, 3, 4));
  EXPECT_EQ(statuses(), std::vector<std::uint32_t>{10});
  // The local user active: nothing injected, nothing said.
  take();
  session_.idle = false;
  deliver(pointer_packet_t(sequence++, 10, 10, 0, left_pressed));
  EXPECT_TRUE(take().empty());
  EXPECT_TRUE(statuses().empty());
  pointer_.remove_pointer_filter();
}

TEST_F(input_feature_fixture, a_pointer_packet_without_sequence_skips_the_order) {
  start();
  pointer_.set_input_enabled(true);
  deliver(pointer_packet_t(1, 5, 5, 0, left_pressed));
  EXPECT_TRUE(take().empty());
  std::vector<std::uint8_t> bytes = test::wire_bytes(pointer_packet_t(0, 7, 8, 0, 0));
  bytes.resize(5);  // id, x and y only
  ASSERT_TRUE(link_.deliver(bytes));
  EXPECT_EQ(take(), std::vector<event_t>{move(7, 8)});
  deliver(pointer_packet_t(0, 6, 6, 0, 0));
  EXPECT_EQ(take(3), (std::vector<event_t>{move(6, 6), move(5, 5), button(1, true)}));
}

TEST_F(input_feature_fixture, the_user_pointer_shows_while_remote_input_may_not_act) {
  start();
  pointer_.set_user_pointer(true);
  pointer_.set_input_enabled(true);
  session_.idle = false;
  deliver(pointer_packet_t(0, 10, 20, 0, left_pressed));
  deliver(pointer_packet_t(1, 11, 21, 0, 0));
  EXPECT_TRUE(take().empty());
  EXPECT_TRUE(statuses().empty());
  EXPECT_EQ(session_.overlay_log,
            (std::vector<std::string>{"show", "move 10,20 1", "move 11,21 0"}));
  // Input switched on ends the overlay; the next refused packet makes a new one.
  pointer_.set_input_enabled(true);
  EXPECT_FALSE(pointer_.has_overlay());
  deliver(pointer_packet_t(2, 12, 22, 0, 0));
  EXPECT_TRUE(pointer_.has_overlay());
  pointer_.set_user_pointer(false);
  EXPECT_FALSE(pointer_.has_overlay());
  deliver(pointer_packet_t(3, 13, 23, 0, 0));
  EXPECT_FALSE(pointer_.has_overlay());
  // Without the permission nothing shows and nothing moves.
  EXPECT_EQ(session_.overlay_log.size(), 5u);
  EXPECT_TRUE(take().empty());
}

TEST_F(input_feature_fixture, every_pointer_position_reaches_the_session_injected_or_not) {
  start();
  session_.origin = screen_point_t{100, 50};
  deliver(pointer_packet_t(0, 10, 20, 0, 0));  // input off: not injected
  pointer_.set_input_enabled(true);
  deliver(pointer_packet_t(1, 11, 21, 0, 0));
  EXPECT_EQ(session_.moved,
            (std::vector<screen_point_t>{{110, 70}, {111, 71}}));  // the whiteboard follows both
}

TEST_F(input_feature_fixture, pointer_events_are_kept_in_order_up_to_the_bound) {
  using event_t = pointer_input_feature_t::pointer_event_t;
  EXPECT_TRUE(pointer_.pointer_events().empty());
  const std::size_t extra = 5;
  for (std::uint64_t i = 0; i < pointer_input_feature_t::max_pointer_events + extra; ++i) {
    pointer_.add_pointer_event({i, i * 10, 77});
  }
  const std::vector<event_t> kept = pointer_.pointer_events();
  ASSERT_EQ(kept.size(), pointer_input_feature_t::max_pointer_events);
  EXPECT_EQ(kept.front(), (event_t{extra, extra * 10, 77}));
  EXPECT_EQ(kept.back().first, pointer_input_feature_t::max_pointer_events + extra - 1);
}

TEST_F(input_feature_fixture, cursor_reports_are_thinned) {
  platform::manual_clock_source_t clock;
  platform::scoped_clock_source_t scoped(clock);
  start();
  struct step_t {
    std::uint64_t after_us;
    bool idle;
    bool sent;
  };
  const step_t steps[] = {{0, false, true},     {5'000, false, false}, {1'000, true, true},
                          {5'000, true, false}, {8'001, true, true},   {2'000, false, true}};
  for (const step_t& step : steps) {
    clock.advance_us(step.after_us);
    link_.sent.clear();
    pointer_.activity_changed({1, 2}, step.idle);
    EXPECT_EQ(link_.sent.size(), step.sent ? 1u : 0u);
  }
}

}  // namespace
}  // namespace app
