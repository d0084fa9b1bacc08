/*
 * Checks the injector against a recording platform that keeps the events it is given, so each test
 * compares exact event lists and return values. Most tests share a fixture with default options;
 * those that depend on a setting build their own injector. State carries over between the steps of
 * a test, so their order matters: a press earlier in a test decides how a later release is
 * treated. Click timing runs on a manual clock and needs no waiting.
 */
#include "channels/input/input_injector.h"

#include <gtest/gtest.h>

#include "platform/clock_source.h"
#include "platform/input/input_test_util.h"

namespace app {
namespace {

using event_t = platform::input_event_t;
using kind_t = platform::input_event_t::kind_t;

// These four build the expected events. keycode stands for a key by its X code, keysym for a
// character by its keysym; the two must not be mixed up, since the injector chooses between them
// by the kind of event.
event_t keycode(std::uint32_t code, bool down) { return {kind_t::keycode, code, down, 0, 0}; }
event_t keysym(std::uint32_t code, bool down) { return {kind_t::key, code, down, 0, 0}; }
event_t move(std::int32_t x, std::int32_t y) { return {kind_t::pointer_move, 0, false, x, y}; }
event_t button(std::uint32_t code, bool down) { return {kind_t::button, code, down, 0, 0}; }

// Builds the sender's event. Code 0 means a character that came without a key, which takes a
// different path while Super is held.
key_event_t key(std::uint8_t kind, key_code_t code, std::uint16_t flags, std::uint32_t c = 0) {
  key_event_t event;
  event.kind = kind;
  event.key = code;
  event.flags = flags;
  event.character = c;
  return event;
}

constexpr std::uint16_t up = key_event_t::flag_key_up;

class injector_fixture : public ::testing::Test {
 protected:
  // Empties the recording as it returns it, so each comparison covers only the events since the
  // last call.
  std::vector<event_t> take() { return std::exchange(platform_.events, {}); }

  // Declared before the injector, which keeps its address: members are built in this order and
  // destroyed in reverse.
  platform::test::recording_input_injector_t platform_;
  input_injector_t injector_{&platform_};
};

TEST_F(injector_fixture, key_events_by_kind) {
  // Only these two characters have a key here, so 'z' by layout has to fail. 0xe4 shows that the
  // lookup also works outside ASCII.
  platform_.layout = {{'q', 24}, {0xe4, 48}};
  struct case_t {
    const char* title;
    key_event_t event;
    bool result;
    std::vector<event_t> events;
  };
  // No case presses a modifier, so the cases can share one injector without affecting each other.
  // The last four show the difference between refusal and success without an event: a known key
  // without a keycode returns true, the others false.
  const std::vector<case_t> cases = {
      {"a physical key", key(key_event_t::op_key, 47, 0), true, {keycode(38, true)}},
      {"its release", key(key_event_t::op_key, 47, up), true, {keycode(38, false)}},
      {"a character", key(key_event_t::op_char, 0, 0, 'A'), true, {keysym('A', true)}},
      {"a character beyond Latin-1",
       key(key_event_t::op_char, 0, up, 0x20ac),
       true,
       {keysym(0x010020ac, false)}},
      {"a character beyond the BMP",
       key(key_event_t::op_char, 0, 0, 0x1f600),
       true,
       {keysym(0x0101f600, true)}},
      {"a character by its key on the layout",
       key(key_event_t::op_char_key, 0, 0, 'Q'),
       true,
       {keycode(24, true)}},
      {"a Latin-1 character by its key",
       key(key_event_t::op_char_key, 0, up, 0xe4),
       true,
       {keycode(48, false)}},
      {"a character no key gives", key(key_event_t::op_char_key, 0, 0, 'z'), false, {}},
      {"a key without a key code", key(key_event_t::op_key, 112, 0), true, {}},
      {"an unknown kind", key(7, 47, 0), false, {}},
      {"a control character", key(key_event_t::op_char, 0, 0, 1), false, {}},
  };
  // Taking the events inside the loop keeps a failed case from spilling into the next; the title
  // tells which one failed.
  for (const case_t& c : cases) {
    EXPECT_EQ(injector_.inject_key_event(c.event), c.result) << c.title;
    EXPECT_EQ(take(), c.events) << c.title;
  }
}

TEST_F(injector_fixture, super_held_makes_characters_keys) {
  bool shortcuts = true;
  input_injector_options_t options;
  options.desktop_shortcuts = [&] { return shortcuts; };
  // Hides the fixture's injector, whose default options would hold the Super key back. It still
  // records into the fixture's platform.
  input_injector_t injector_(&platform_, options);
  injector_.inject_key_event(key(key_event_t::op_key, KC_LWIN, 0));
  EXPECT_EQ(injector_.held_modifiers(), std::vector<key_code_t>{KC_LWIN});
  // The same character twice under Super: with key code 40 it arrives as keycode 31, without a key
  // code it stays the keysym of 'i'.
  injector_.inject_key_event(key(key_event_t::op_char, 40, 0, 'i'));
  injector_.inject_key_event(key(key_event_t::op_char, 0, 0, 'i'));
  injector_.inject_key_event(key(key_event_t::op_key, KC_LWIN, up));
  EXPECT_TRUE(injector_.held_modifiers().empty());
  EXPECT_EQ(take(), (std::vector<event_t>{keycode(133, true), keycode(31, true), keysym('i', true),
                                          keycode(133, false)}));
}

// With the system shortcuts off the Super keys and what is pressed with
// them stay away from the desktop, releases included; other keys pass, and
// the setting is asked at each press.
TEST_F(injector_fixture, without_system_shortcuts_super_and_its_keys_are_held_back) {
  // Captured by reference, so the test can flip the setting while the injector is in use.
  bool shortcuts = false;
  input_injector_options_t options;
  options.desktop_shortcuts = [&] { return shortcuts; };
  input_injector_t injector(&platform_, options);
  struct step_t {
    key_event_t event;
    bool result;
    std::vector<event_t> events;
  };
  // Each row builds on the ones before. Held-back presses return false and their releases true,
  // both without events. Left Control passes because it goes down before Super, and its release
  // passes because its press was never withheld. After left Super is released, 'l' is typed as a
  // character again.
  const step_t steps[] = {
      {key(key_event_t::op_key, KC_LCTRL, 0), true, {keycode(37, true)}},
      {key(key_event_t::op_key, KC_LWIN, 0), false, {}},
      {key(key_event_t::op_key, KC_LWIN, 0), false, {}},  // a repeat
      {key(key_event_t::op_char, 40, 0, 'l'), false, {}},
      {key(key_event_t::op_char, 40, up, 'l'), true, {}},
      {key(key_event_t::op_char, 0, 0, 'l'), false, {}},
      {key(key_event_t::op_char, 0, up, 'l'), true, {}},
      {key(key_event_t::op_key, KC_LWIN, up), true, {}},
      {key(key_event_t::op_key, KC_LCTRL, up), true, {keycode(37, false)}},
      {key(key_event_t::op_char, 0, 0, 'l'), true, {keysym('l', true)}},
      {key(key_event_t::op_key, KC_RWIN, 0), false, {}},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_EQ(injector.inject_key_event(steps[i].event), steps[i].result) << i;
    EXPECT_EQ(take(), steps[i].events) << i;
  }
  // Right Super was never sent to the platform but still counts as held, which is what makes the
  // keys after it shortcuts.
  EXPECT_EQ(injector.held_modifiers(), std::vector<key_code_t>{KC_RWIN});
  // Switched on while right Super is held back: its release stays back,
  // the next stroke goes to the desktop.
  shortcuts = true;
  // The release follows the record made at the press and not the new setting; the desktop would
  // otherwise see a release without a press.
  EXPECT_TRUE(injector.inject_key_event(key(key_event_t::op_key, KC_RWIN, up)));
  EXPECT_TRUE(take().empty());
  EXPECT_TRUE(injector.held_modifiers().empty());
  EXPECT_TRUE(injector.inject_key_event(key(key_event_t::op_key, KC_LWIN, 0)));
  EXPECT_TRUE(injector.inject_key_event(key(key_event_t::op_char, 40, 0, 'l')));
  // With the setting on, the same stroke reaches the platform, and 'l' goes as keycode 31 because
  // Super is held.
  EXPECT_EQ(take(), (std::vector<event_t>{keycode(133, true), keycode(31, true)}));
  // No setting to ask: held back.
  input_injector_t unasked(&platform_);
  // Default options carry no function to ask, which has to mean no.
  EXPECT_FALSE(unasked.inject_key_event(key(key_event_t::op_key, KC_LWIN, 0)));
  EXPECT_TRUE(take().empty());
}

TEST_F(injector_fixture, caps_lock_follows_the_senders_flag) {
  // The Caps Lock key posts nothing; its flag and every later event's set
  // the lock.
  EXPECT_TRUE(injector_.inject_key_event(key(key_event_t::op_key, KC_CAPSLOCK, 0)));
  // The flag is off and so is the lock, so there is nothing to bring in line either.
  EXPECT_TRUE(take().empty());
  // Flag 1 turns the lock on, though the key itself posts nothing. The next event carries the same
  // flag and adds no lock event; the one after, with flag 0, turns it off before its key.
  injector_.inject_key_event(key(key_event_t::op_key, KC_CAPSLOCK, 1));
  injector_.inject_key_event(key(key_event_t::op_key, 47, 1));
  injector_.inject_key_event(key(key_event_t::op_key, 47, 0));
  EXPECT_EQ(take(), (std::vector<event_t>{{kind_t::caps_lock, 0, true, 0, 0},
                                          keycode(38, true),
                                          {kind_t::caps_lock, 0, false, 0, 0},
                                          keycode(38, true)}));
  // The local user locked it meanwhile: the sender's state wins again,
  // also where the injector's own memory already agrees with the sender.
  platform_.locked = true;
  // The sender's flag is 0, as at the last event, so the injector's memory alone would see no
  // change. The lock-off event can only come from reading the keyboard's state.
  injector_.inject_key_event(key(key_event_t::op_char, 0, 0, 'a'));
  // Now the keyboard reads as unlocked while the sender has the lock on, so one lock event comes
  // before the 'a'. The 'b' after it needs none.
  platform_.locked = false;
  injector_.inject_key_event(key(key_event_t::op_char, 0, 1, 'a'));
  injector_.inject_key_event(key(key_event_t::op_char, 0, 1, 'b'));
  EXPECT_EQ(take(), (std::vector<event_t>{{kind_t::caps_lock, 0, false, 0, 0},
                                          keysym('a', true),
                                          {kind_t::caps_lock, 0, true, 0, 0},
                                          keysym('a', true),
                                          keysym('b', true)}));
}

TEST_F(injector_fixture, release_modifiers_lets_go_of_all_ten) {
  injector_.inject_key_event(key(key_event_t::op_key, KC_LSHIFT, 0));
  injector_.inject_key_event(key(key_event_t::op_key, KC_RCTRL, 0));
  // Drops the two presses, so that only the releases are compared.
  take();
  injector_.release_modifiers();
  std::vector<event_t> expected;
  // Ten releases are expected in the order of the table, although only two modifiers were pressed.
  for (std::uint32_t code : input_injector_t::modifier_keycodes) {
    expected.push_back(keycode(code, false));
  }
  EXPECT_EQ(take(), expected);
  EXPECT_TRUE(injector_.held_modifiers().empty());
}

TEST_F(injector_fixture, texts_and_legacy_keys) {
  // One, two and four byte sequences in a row: 'a', C3 A9 for U+00E9, and F0 9F 98 80 for U+1F600.
  // Each must give a press and a release before the next character starts.
  EXPECT_TRUE(injector_.type_text("a\xc3\xa9\xf0\x9f\x98\x80"));
  EXPECT_EQ(take(), (std::vector<event_t>{keysym('a', true), keysym('a', false), keysym(0xe9, true),
                                          keysym(0xe9, false), keysym(0x0101f600, true),
                                          keysym(0x0101f600, false)}));
  // Malformed bytes are typed as the replacement character.
  EXPECT_TRUE(injector_.type_text("\xff"));
  // FF cannot start a sequence, so it becomes U+FFFD, which lies above Latin-1 and therefore has
  // the keysym 0x0100fffd.
  EXPECT_EQ(take(), (std::vector<event_t>{keysym(0x0100fffd, true), keysym(0x0100fffd, false)}));
  // The first press is refused and ends the text. The comparison at the end of the test also shows
  // that nothing of it was recorded.
  platform_.refuse = true;
  EXPECT_FALSE(injector_.type_text("ab"));
  platform_.refuse = false;
  // Legacy releases are injected too, so Shift does not stay held.
  EXPECT_TRUE(injector_.inject_legacy_key(0x10, false));
  EXPECT_TRUE(injector_.inject_legacy_key(0x10, true));
  EXPECT_TRUE(injector_.inject_legacy_key(0x00, false)) << "an unknown code is passed over";
  // 0x10 is the Windows code for Shift and arrives as left Shift, keycode 50. The unknown code
  // 0x00 adds no event.
  EXPECT_EQ(take(), (std::vector<event_t>{keycode(50, true), keycode(50, false)}));
}

TEST(input_injector, secure_attention_by_the_setting) {
  platform::test::recording_input_injector_t platform;
  input_injector_t refusing(&platform);
  // The default options leave the setting off, so the call fails before any event is sent.
  EXPECT_FALSE(refusing.press_secure_attention());
  EXPECT_TRUE(platform.events.empty());
  input_injector_options_t options;
  options.secure_attention_keys = true;
  input_injector_t allowing(&platform, options);
  EXPECT_TRUE(allowing.press_secure_attention());
  // Left Control, left Alt and Delete go down in that order and come up in reverse, so Delete is
  // pressed and released while both modifiers are held.
  EXPECT_EQ(platform.events,
            (std::vector<event_t>{keycode(37, true), keycode(64, true), keycode(119, true),
                                  keycode(119, false), keycode(64, false), keycode(37, false)}));
}

TEST_F(injector_fixture, clicks_drags_and_wheel) {
  // Replaces the monotonic clock for this test, so the gaps between presses are exact.
  platform::manual_clock_source_t clock;
  platform::scoped_clock_source_t scoped(clock);
  std::vector<std::uint32_t> states;
  // Each click is held for 100 ms and followed by a pause of 100 ms, so presses are 200 ms apart,
  // inside the default limit of 400 ms. The states alternate between press and release; only the
  // first release reports 0.
  for (int i = 0; i < 3; ++i) {
    injector_.inject_pointer(10, 20, left_pressed, 0, true);
    states.push_back(injector_.last_click_state());
    clock.advance_us(100'000);
    injector_.inject_pointer(10, 20, left_released, 0, true);
    states.push_back(injector_.last_click_state());
    clock.advance_us(100'000);
  }
  EXPECT_EQ(states, (std::vector<std::uint32_t>{1, 0, 2, 2, 3, 3}));
  // The next press comes 1.2 s after the last one, so counting starts again at 1. The button is
  // left down for the drag below.
  clock.advance_us(1'000'000);
  injector_.inject_pointer(10, 20, left_pressed, 0, true);
  EXPECT_EQ(injector_.last_click_state(), 1u);
  take();
  // A move with the button held drags; the wheel turns by notches where
  // the event puts the pointer.
  injector_.inject_pointer(30, 40, 0, 0, true);
  injector_.inject_pointer(30, 40, left_released, 0, true);
  injector_.inject_pointer(50, 60, 0, 240, true);
  injector_.inject_pointer(70, 80, wheel_horizontal, -120, true);
  injector_.inject_pointer(30, 40, 0, 30, true);
  // Every call starts with a move. With the default step of 120, wheel 240 gives two steps on the
  // vertical axis and -120 one on the horizontal axis, while 30 is less than a step and still
  // turns by one.
  EXPECT_EQ(take(), (std::vector<event_t>{move(30, 40),
                                          move(30, 40),
                                          button(1, false),
                                          move(50, 60),
                                          {kind_t::wheel, 0, false, 0, -2},
                                          move(70, 80),
                                          {kind_t::wheel, 0, false, -1, 0},
                                          move(30, 40),
                                          {kind_t::wheel, 0, false, 0, -1}}));
}

TEST_F(injector_fixture, a_consuming_filter_still_moves_the_pointer) {
  // Consumes left presses only, so the release further down would pass it even if it were still
  // registered.
  struct filter_t : i_pointer_filter_t {
    bool filter_pointer(std::int32_t, std::int32_t, std::uint32_t buttons, std::int16_t) override {
      return (buttons & left_pressed) != 0;
    }
  } filter;
  injector_.add_pointer_filter(&filter);
  EXPECT_FALSE(injector_.inject_pointer(5, 6, left_pressed, 0, true));
  // The press is gone but the move remains, and the call reports false because the event was not
  // applied in full.
  EXPECT_EQ(take(), std::vector<event_t>{move(5, 6)});
  // Unfiltered events pass by.
  EXPECT_TRUE(injector_.inject_pointer(5, 6, left_pressed, 0, false));
  // The filter is a local object and the injector holds only its address, so it is taken out
  // before its scope ends.
  injector_.remove_pointer_filters();
  EXPECT_TRUE(injector_.inject_pointer(5, 6, left_released, 0, true));
  EXPECT_EQ(take(),
            (std::vector<event_t>{move(5, 6), button(1, true), move(5, 6), button(1, false)}));
}

TEST_F(injector_fixture, activity_is_declared_before_the_next_input) {
  injector_.declare_activity_on_next_input();
  // The first call carries the activity event ahead of its move; the second shows that the request
  // was used up.
  injector_.inject_pointer(1, 2, 0, 0, true);
  injector_.inject_pointer(1, 2, 0, 0, true);
  EXPECT_EQ(take(),
            (std::vector<event_t>{{kind_t::activity, 0, false, 0, 0}, move(1, 2), move(1, 2)}));
  // One activity event and two moves: the activity is counted like any other event.
  EXPECT_EQ(injector_.injected_count(), 3u);
}

}  // namespace
}  // namespace app
