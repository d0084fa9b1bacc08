#include "channels/input/key_codes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/input/input_test_util.h"

namespace app {
namespace {

TEST(key_codes, names_and_x_key_codes) {
  EXPECT_STREQ(key_name(2), "KC_ESCAPE");
  EXPECT_STREQ(key_name(122), "KC_BREAK");
  EXPECT_STREQ(key_name(112), "UNKNOWN");
  EXPECT_STREQ(key_name(123), "UNKNOWN");
  struct case_t {
    key_code_t key;
    std::optional<std::uint32_t> keycode;
  };
  // X key codes of the evdev keymap: Escape 9, grave 49, a 38, Shift_L 50,
  // Home 110, KP_Enter 104, the ISO key left of Z 94.
  const case_t cases[] = {
      {2, 9},     {18, 49},  {47, 38},          {59, 50},          {80, 110},
      {103, 104}, {106, 94}, {0, std::nullopt}, {1, std::nullopt}, {122, std::nullopt}};
  for (const case_t& c : cases) {
    EXPECT_EQ(x_keycode_from_key(c.key), c.keycode) << key_name(c.key);
    if (c.keycode) {
      EXPECT_EQ(key_from_x_keycode(*c.keycode), c.key);
    }
  }
  EXPECT_EQ(key_from_x_keycode(255), std::nullopt);
}

TEST(key_codes, the_table_is_one_to_one) {
  std::set<std::uint32_t> keycodes;
  int rows = 0;
  for (key_code_t key = 0; key < 130; ++key) {
    const auto keycode = x_keycode_from_key(key);
    if (!keycode) continue;
    ++rows;
    EXPECT_TRUE(keycodes.insert(*keycode).second) << key_name(key);
    EXPECT_EQ(key_from_x_keycode(*keycode), key);
    EXPECT_GE(*keycode, 8u);
    EXPECT_LE(*keycode, 255u);
  }
  EXPECT_GT(rows, 100);
}

TEST(key_codes, layout_numbers) {
  EXPECT_STREQ(keyboard_layout_name(1), "ar");
  EXPECT_STREQ(keyboard_layout_name(28), "de");
  EXPECT_STREQ(keyboard_layout_name(66), "hu_101");
  EXPECT_STREQ(keyboard_layout_name(164), "zh_sg");
  EXPECT_STREQ(keyboard_layout_name(0), "unknown");
  EXPECT_STREQ(keyboard_layout_name(165), "unknown");
  EXPECT_STREQ(keyboard_layout_name(-1), "unknown");
  struct case_t {
    const char* layout;
    const char* variant;
    std::uint32_t number;
  };
  const case_t cases[] = {{"us", "", 45},       {"de", "", 28},   {"de", "nodeadkeys", 28},
                          {"us", "dvorak", 40}, {"ch", "fr", 57}, {"hu", "qwerty", 66},
                          {"xx", "", 0},        {"", "", 0}};
  for (const case_t& c : cases) {
    EXPECT_EQ(keyboard_layout_from_xkb(c.layout, c.variant), c.number)
        << c.layout << "(" << c.variant << ")";
  }
}

TEST(key_codes, the_active_groups_layout_counts) {
  platform::keyboard_layout_t layout;
  layout.layouts = "us,de";
  layout.layout = "de";
  EXPECT_EQ(keyboard_layout_id(layout), 28u);
  platform::test::scripted_layout_source_t source;
  EXPECT_EQ(keyboard_layout_current_id(source), 0u);
  source.layout = layout;
  EXPECT_EQ(keyboard_layout_current_id(source), 28u);
}

TEST(key_codes, legacy_virtual_keys) {
  struct case_t {
    std::uint8_t code;
    std::optional<key_code_t> key;
  };
  const case_t cases[] = {
      {'A', 47},           {'Z', 60},        {'0', 28}, {'9', 27},  {0x1b, KC_ESCAPE},
      {0x10, KC_LSHIFT},   {0xa3, KC_RCTRL}, {0x70, 3}, {0x7b, 14}, {0x00, std::nullopt},
      {0xff, std::nullopt}};
  for (const case_t& c : cases) EXPECT_EQ(key_from_legacy_code(c.code), c.key) << int(c.code);
  // Back from a key: the code, or 0 for a key without one.
  for (const case_t& c : cases) {
    if (c.key && c.code != 0x10) {
      EXPECT_EQ(legacy_code_from_key(*c.key), c.code) << int(c.code);
    }
  }
  EXPECT_EQ(legacy_code_from_key(KC_INVALID), 0);
}

}  // namespace
}  // namespace app
