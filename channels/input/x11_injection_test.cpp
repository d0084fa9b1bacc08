// Remote input through the XTest injector into a window of our own on a
// private Xvfb.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

#include "channels/input/input_injector.h"
#include "channels/input/key_codes.h"
#include "platform/input/input_injector.h"
#include "platform/input/input_recorder.h"
#include "platform/input/keyboard_layout.h"
#include "platform/x11/x_client_test_util.h"
#include "platform/xvfb_test_util.h"

namespace app {
namespace {

using recorded_t = platform::recorded_input_t;
using kind_t = platform::recorded_input_t::kind_t;

// Keysyms and masks of the X protocol.
constexpr std::uint32_t shift_mask = 1;
constexpr std::uint32_t button1_mask = 0x100;
constexpr std::uint32_t xk_shift_l = 0xffe1;
constexpr std::uint32_t xk_control_r = 0xffe4;
constexpr std::uint32_t xk_hyper_r = 0xffee;
constexpr std::uint32_t xk_escape = 0xff1b;
constexpr std::uint16_t caps_flag = 1;

// Keysyms the window reads for the characters (a Unicode keysym beyond
// Latin-1).
std::vector<std::uint32_t> keysyms_of(const std::vector<std::uint32_t>& characters) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t c : characters) out.push_back(c < 0x100 ? c : 0x01000000 | c);
  return out;
}

key_event_t key(std::uint8_t kind, key_code_t code, bool released, std::uint32_t c = 0,
                std::uint16_t flags = 0) {
  key_event_t event;
  event.kind = kind;
  event.key = code;
  event.flags = static_cast<std::uint16_t>(flags | (released ? key_event_t::flag_key_up : 0));
  event.character = c;
  return event;
}

struct stroke_t {
  kind_t kind;
  std::uint32_t keysym;
  std::uint32_t shift;
  bool operator==(const stroke_t&) const = default;
};

std::vector<stroke_t> strokes(const std::vector<recorded_t>& inputs) {
  std::vector<stroke_t> out;
  for (const recorded_t& input : inputs) {
    if (input.kind == kind_t::key_press || input.kind == kind_t::key_release) {
      out.push_back({input.kind, input.code, input.state & shift_mask});
    }
  }
  return out;
}

constexpr auto press = kind_t::key_press;
constexpr auto release = kind_t::key_release;

class x11_injection : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.running()) GTEST_SKIP() << server_.problem();
    platform_ = platform::make_x11_input_injector();
    recorder_ = platform::make_x11_input_recorder();
    ASSERT_TRUE(platform_ && recorder_);
    injector_ = std::make_unique<input_injector_t>(platform_.get());
  }
  // Every key event is a press or a release: `count` strokes.
  std::vector<stroke_t> take_strokes(std::size_t count) {
    return strokes(recorder_->take(count, std::chrono::seconds(5)));
  }
  // Ends what the test typed with an Escape stroke and gives the keysyms
  // the window read for the presses before it, modifiers left out. The
  // window reads only now, as a busy client reads late.
  std::vector<std::uint32_t> typed() {
    injector_->inject_key_event(key(key_event_t::op_key, KC_ESCAPE, false));
    injector_->inject_key_event(key(key_event_t::op_key, KC_ESCAPE, true));
    std::vector<std::uint32_t> out;
    for (int round = 0; round < 400; ++round) {
      const std::vector<recorded_t> inputs = recorder_->take(1, std::chrono::seconds(5));
      if (inputs.empty()) break;
      const recorded_t& input = inputs.front();
      if (input.kind != press) continue;
      if (input.code == xk_escape) return out;
      if (input.code < xk_shift_l || input.code > xk_hyper_r) out.push_back(input.code);
    }
    ADD_FAILURE() << "the closing Escape did not arrive";
    return out;
  }

  platform::test::xvfb_server_t server_{"1024x768x24"};
  std::unique_ptr<platform::i_input_injector_t> platform_;
  std::unique_ptr<platform::i_input_recorder_t> recorder_;
  std::unique_ptr<input_injector_t> injector_;
};

TEST_F(x11_injection, keys_characters_and_character_keys_arrive_with_their_keysyms) {
  struct case_t {
    const char* title;
    std::vector<key_event_t> events;
    std::vector<stroke_t> strokes;
  };
  const std::vector<case_t> cases = {
      {"a physical key",
       {key(key_event_t::op_key, 47, false), key(key_event_t::op_key, 47, true)},
       {{press, 'a', 0}, {release, 'a', 0}}},
      {"Shift held applies to the next key",
       {key(key_event_t::op_key, KC_LSHIFT, false), key(key_event_t::op_key, 47, false),
        key(key_event_t::op_key, 47, true), key(key_event_t::op_key, KC_LSHIFT, true),
        key(key_event_t::op_key, 47, false), key(key_event_t::op_key, 47, true)},
       {{press, xk_shift_l, 0},
        {press, 'A', shift_mask},
        {release, 'A', shift_mask},
        {release, xk_shift_l, shift_mask},
        {press, 'a', 0},
        {release, 'a', 0}}},
      {"Caps Lock from the sender's flag",
       {key(key_event_t::op_key, 47, false, 0, 1), key(key_event_t::op_key, 47, true, 0, 1),
        key(key_event_t::op_key, 47, false), key(key_event_t::op_key, 47, true)},
       {{press, 'A', 0}, {release, 'A', 0}, {press, 'a', 0}, {release, 'a', 0}}},
      {"a character of the second level",
       {key(key_event_t::op_char, 0, false, 'Q'), key(key_event_t::op_char, 0, true, 'Q')},
       {{press, xk_shift_l, 0},
        {press, 'Q', shift_mask},
        {release, 'Q', shift_mask},
        {release, xk_shift_l, shift_mask}}},
      {"a character missing from the layout",
       {key(key_event_t::op_char, 0, false, 0x416), key(key_event_t::op_char, 0, true, 0x416)},
       {{press, 0x01000416, 0}, {release, 0x01000416, 0}}},
      {"a character beyond the BMP",
       {key(key_event_t::op_char, 0, false, 0x1f600), key(key_event_t::op_char, 0, true, 0x1f600)},
       {{press, 0x0101f600, 0}, {release, 0x0101f600, 0}}},
      {"a character by its key",
       {key(key_event_t::op_char_key, 0, false, 'q'), key(key_event_t::op_char_key, 0, true, 'q')},
       {{press, 'q', 0}, {release, 'q', 0}}},
  };
  for (const case_t& c : cases) {
    for (const key_event_t& event : c.events) {
      EXPECT_TRUE(injector_->inject_key_event(event)) << c.title;
    }
    EXPECT_EQ(take_strokes(c.strokes.size()), c.strokes) << c.title;
  }
  EXPECT_TRUE(injector_->type_text("h\xc3\xa9"));
  EXPECT_EQ(take_strokes(4),
            (std::vector<stroke_t>{
                {press, 'h', 0}, {release, 'h', 0}, {press, 0xe9, 0}, {release, 0xe9, 0}}));
  // A character no key gives is refused for the key path.
  EXPECT_FALSE(injector_->inject_key_event(key(key_event_t::op_char_key, 0, false, 0x416)));
}

TEST_F(x11_injection, letters_keep_their_case_under_either_sides_caps_lock) {
  platform::test::x_client_t local;
  ASSERT_NE(local.display(), nullptr);
  auto both = [](std::uint8_t kind, key_code_t code, std::uint32_t c, std::uint16_t flags) {
    return std::vector<key_event_t>{key(kind, code, false, c, flags),
                                    key(kind, code, true, c, flags)};
  };
  struct case_t {
    const char* title;
    bool locked_locally;
    std::uint16_t flags;
  };
  const case_t cases[] = {
      {"the target's Caps Lock on", true, 0},
      {"the sender's Caps Lock on", false, caps_flag},
      {"both on", true, caps_flag},
  };
  for (const case_t& c : cases) {
    local.lock_caps(c.locked_locally);
    const bool caps = (c.flags & caps_flag) != 0;
    std::vector<key_event_t> events;
    for (const auto& pair :
         {both(key_event_t::op_key, 47, 0, c.flags), both(key_event_t::op_char, 0, 'b', c.flags),
          both(key_event_t::op_char, 0, 'C', c.flags),
          both(key_event_t::op_char_key, 0, 'd', c.flags),
          both(key_event_t::op_char, 0, 0x436, c.flags),
          both(key_event_t::op_char, 0, 0x416, c.flags)}) {
      events.insert(events.end(), pair.begin(), pair.end());
    }
    for (const key_event_t& event : events) {
      EXPECT_TRUE(injector_->inject_key_event(event)) << c.title;
    }
    // Keys follow the sender's lock; characters arrive as they were sent.
    EXPECT_EQ(typed(),
              keysyms_of({caps ? 0x41u : 0x61u, 'b', 'C', caps ? 0x44u : 0x64u, 0x436, 0x416}))
        << c.title;
  }
  EXPECT_TRUE(injector_->type_text("xY"));
  EXPECT_EQ(typed(), keysyms_of({'x', 'Y'}));
}

TEST_F(x11_injection, long_texts_the_layout_lacks_arrive_whole) {
  // Twenty characters as one text, then twenty more, while a client reads
  // the keys as they come: more keys are lent than the server has free.
  std::vector<std::uint32_t> characters;
  std::string text;
  for (std::uint32_t c = 0x4e00; c < 0x4e28; ++c) {
    characters.push_back(c);
    text += static_cast<char>(0xe0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    text += static_cast<char>(0x80 | (c & 0x3f));
  }
  std::vector<std::uint32_t> read;
  std::thread reader([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      const std::vector<recorded_t> inputs = recorder_->take(1, std::chrono::milliseconds(100));
      if (inputs.empty() || inputs.front().kind != press) continue;
      if (inputs.front().code == xk_escape) return;
      read.push_back(inputs.front().code);
    }
  });
  EXPECT_TRUE(injector_->type_text(text.substr(0, 60)));
  EXPECT_TRUE(injector_->type_text(text.substr(60)));
  injector_->inject_key_event(key(key_event_t::op_key, KC_ESCAPE, false));
  injector_->inject_key_event(key(key_event_t::op_key, KC_ESCAPE, true));
  reader.join();
  EXPECT_EQ(read, keysyms_of(characters));
}

TEST_F(x11_injection, the_wheel_turns_where_the_event_puts_the_pointer) {
  ASSERT_TRUE(injector_->inject_pointer(100, 200, 0, 0, true));
  ASSERT_TRUE(injector_->inject_pointer(300, 400, 0, 120, true));
  std::vector<recorded_t> buttons;
  for (int round = 0; round < 50 && buttons.empty(); ++round) {
    for (const recorded_t& input : recorder_->take(1, std::chrono::seconds(5))) {
      if (input.kind == kind_t::button_press) buttons.push_back(input);
    }
  }
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(buttons[0].code, 4u);
  EXPECT_EQ(buttons[0].x, 300);
  EXPECT_EQ(buttons[0].y, 400);
}

TEST_F(x11_injection, spare_keys_are_given_back) {
  ASSERT_TRUE(injector_->inject_key_event(key(key_event_t::op_char, 0, false, 0x1f600)));
  ASSERT_TRUE(injector_->inject_key_event(key(key_event_t::op_char, 0, true, 0x1f600)));
  take_strokes(2);
  // Another client sees the key lent to the character.
  EXPECT_TRUE(platform::make_x11_input_injector()->keycode_of(0x0101f600).has_value());
  injector_.reset();
  platform_.reset();
  EXPECT_FALSE(platform::make_x11_input_injector()->keycode_of(0x0101f600).has_value());
}

TEST_F(x11_injection, release_modifiers_lets_go_of_held_ones) {
  injector_->inject_key_event(key(key_event_t::op_key, KC_LSHIFT, false));
  injector_->inject_key_event(key(key_event_t::op_key, KC_RCTRL, false));
  injector_->release_modifiers();
  injector_->inject_key_event(key(key_event_t::op_key, 47, false));
  const std::vector<recorded_t> inputs = recorder_->take(5, std::chrono::seconds(5));
  ASSERT_EQ(inputs.size(), 5u);
  std::vector<std::uint32_t> released;
  for (const recorded_t& input : inputs) {
    if (input.kind == release) released.push_back(input.code);
  }
  std::sort(released.begin(), released.end());
  EXPECT_EQ(released, (std::vector<std::uint32_t>{xk_shift_l, xk_control_r}));
  EXPECT_EQ(inputs.back().kind, press);
  EXPECT_EQ(inputs.back().code, 'a');
  EXPECT_EQ(inputs.back().state, 0u);
}

TEST_F(x11_injection, pointer_moves_clicks_drags_and_wheel) {
  struct step_t {
    std::int32_t x, y;
    std::uint32_t buttons;
    std::int16_t wheel;
    std::uint32_t click_state;
  };
  const step_t steps[] = {
      {100, 200, left_pressed, 0, 1},  {100, 200, left_released, 0, 0},
      {100, 200, left_pressed, 0, 2},  {100, 200, left_released, 0, 2},
      {100, 200, left_pressed, 0, 3},  {150, 220, 0, 0, 3},
      {150, 220, left_released, 0, 3}, {150, 220, 0, 240, 3},
      {150, 220, right_pressed, 0, 4}, {150, 220, right_released, 0, 4},
  };
  for (const step_t& step : steps) {
    EXPECT_TRUE(injector_->inject_pointer(step.x, step.y, step.buttons, step.wheel, true));
    EXPECT_EQ(injector_->last_click_state(), step.click_state);
  }
  // Buttons: three left clicks (the last one a drag), two wheel steps up,
  // one right click, counted with the left ones (one count for all).
  std::vector<recorded_t> buttons;
  bool dragged = false;
  for (int round = 0; round < 50 && buttons.size() < 12; ++round) {
    for (const recorded_t& input : recorder_->take(1, std::chrono::milliseconds(100))) {
      if (input.kind == kind_t::motion) {
        if (input.x == 150 && input.y == 220 && (input.state & button1_mask)) dragged = true;
      } else {
        buttons.push_back(input);
      }
    }
  }
  ASSERT_EQ(buttons.size(), 12u);
  const std::uint32_t expected[] = {1, 1, 1, 1, 1, 1, 4, 4, 4, 4, 3, 3};
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    EXPECT_EQ(buttons[i].code, expected[i]) << i;
    EXPECT_EQ(buttons[i].kind, i % 2 == 0 ? kind_t::button_press : kind_t::button_release) << i;
  }
  EXPECT_EQ(buttons[0].x, 100);
  EXPECT_EQ(buttons[0].y, 200);
  EXPECT_EQ(buttons[5].x, 150);
  EXPECT_TRUE(dragged);
}

TEST_F(x11_injection, the_layout_number_follows_setxkbmap) {
  std::unique_ptr<platform::i_keyboard_layout_source_t> layouts =
      platform::make_x11_keyboard_layout_source();
  ASSERT_TRUE(layouts);
  auto number = [&] { return keyboard_layout_current_id(*layouts); };
  EXPECT_EQ(number(), 45u);
  if (std::system("setxkbmap de 2>/dev/null") != 0) GTEST_SKIP() << "setxkbmap is missing";
  EXPECT_EQ(number(), 28u);
  // The German layout has y where the US one has z.
  ASSERT_TRUE(injector_->inject_key_event(key(key_event_t::op_char_key, 0, false, 'y')));
  ASSERT_TRUE(injector_->inject_key_event(key(key_event_t::op_char_key, 0, true, 'y')));
  EXPECT_EQ(take_strokes(2), (std::vector<stroke_t>{{press, 'y', 0}, {release, 'y', 0}}));
  EXPECT_EQ(platform_->keycode_of('y'), 52u);
}

}  // namespace
}  // namespace app
