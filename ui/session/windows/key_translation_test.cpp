#include "ui/session/windows/key_translation.h"

#include <gtest/gtest.h>

#include <string>

#include "channels/input/key_codes.h"

namespace {

using ui::local_key_t;

constexpr std::uint32_t x_a = 38;
constexpr std::uint32_t x_return = 36;
constexpr std::uint32_t x_kp_enter = 104;
constexpr std::uint32_t x_left_shift = 50;
constexpr std::uint32_t x_right_shift = 62;
constexpr std::uint32_t x_unknown = 250;

std::string describe(const std::optional<ui::key_send_t>& sent) {
  if (!sent) return "dropped";
  const app::key_event_t& e = sent->event;
  return std::string(e.kind == app::key_event_t::op_char ? "char " : "key ") +
         std::to_string(e.kind == app::key_event_t::op_char ? e.character : e.key) + " flags " +
         std::to_string(e.flags) + (sent->force ? " forced" : "");
}

std::string key_of(std::uint32_t x) { return std::to_string(*app::key_from_x_keycode(x)); }

TEST(key_translation, records_by_key_mode_and_modifiers) {
  struct case_t {
    const char* what;
    local_key_t key;
    bool characters;
    bool windows;
    std::string expected;
  };
  const case_t cases[] = {
      {"a down as a character",
       {x_a, false, false, false, false, 'a'},
       true,
       false,
       "char 97 flags 0"},
      {"a up as a character",
       {x_a, true, false, false, false, 'a'},
       true,
       false,
       "char 97 flags 8"},
      {"a in key mode",
       {x_a, false, false, false, false, 'a'},
       false,
       false,
       "key " + key_of(x_a) + " flags 0 forced"},
      {"control-a goes as a key number",
       {x_a, false, false, true, false, 1},
       true,
       false,
       "key " + key_of(x_a) + " flags 0 forced"},
      {"super-a too",
       {x_a, false, false, false, true, 'a'},
       true,
       false,
       "key " + key_of(x_a) + " flags 0 forced"},
      {"Return is always a key number",
       {x_return, false, false, false, false, '\r'},
       true,
       false,
       "key " + key_of(x_return) + " flags 0 forced"},
      {"keypad Enter is a character with the keypad flag",
       {x_kp_enter, false, false, false, false, '\r'},
       true,
       false,
       "char 13 flags 2"},
      {"Caps Lock travels as flag 1",
       {x_a, false, true, false, false, 'A'},
       true,
       false,
       "char 65 flags 1"},
      {"Caps Lock itself never goes",
       {ui::x_key_caps_lock, false, false, false, false, 0},
       true,
       false,
       "dropped"},
      {"AltGr to a Windows peer in character mode is dropped",
       {ui::x_key_right_alt, false, false, false, false, 0},
       true,
       true,
       "dropped"},
      {"AltGr otherwise is a modifier",
       {ui::x_key_right_alt, false, false, false, false, 0},
       false,
       true,
       "key " + key_of(ui::x_key_right_alt) + " flags 0 forced"},
      {"releasing right Shift while left is held is a release",
       {x_right_shift, true, false, false, false, 0},
       true,
       false,
       "key " + key_of(x_right_shift) + " flags 8 forced"},
      {"left Shift press",
       {x_left_shift, false, false, false, false, 0},
       false,
       false,
       "key " + key_of(x_left_shift) + " flags 0 forced"},
      {"a key the table lacks goes as its character even in key mode",
       {x_unknown, false, false, false, false, 0xe9},
       false,
       false,
       "char 233 flags 0"},
      {"and is dropped when it would go as a number",
       {x_unknown, false, false, true, false, 0xe9},
       false,
       false,
       "dropped"},
      {"a dead key waits for its composed character",
       {x_a, false, false, false, false, 0, true},
       true,
       false,
       "dropped"},
      {"no character, nothing to send",
       {x_a, false, false, false, false, 0},
       true,
       false,
       "dropped"},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(describe(ui::translate_key(c.key, c.characters, c.windows)), c.expected) << c.what;
  }
}

TEST(key_translation, key_sets_know_their_x_key_codes) {
  EXPECT_TRUE(ui::is_keypad_key(x_kp_enter));
  EXPECT_FALSE(ui::is_keypad_key(x_return));
  EXPECT_TRUE(ui::is_modifier_key(ui::x_key_right_super));
  EXPECT_TRUE(ui::is_always_key_number(ui::x_key_right_super));
  EXPECT_FALSE(ui::is_always_key_number(x_a));
  EXPECT_FALSE(ui::is_always_key_number(0));
}

}  // namespace
