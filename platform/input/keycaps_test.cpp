#include "platform/input/keycaps.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/xvfb_test_util.h"

namespace {

// Digit 1, Q, Y, Z, the key right of P, the key left of 1.
constexpr std::uint32_t keys[] = {10, 24, 29, 52, 34, 49};

std::vector<std::string> texts(platform::i_keycap_source_t& source, std::uint32_t modifiers) {
  std::vector<std::string> out;
  for (const platform::keycap_t& cap : source.keycaps(keys, modifiers)) out.push_back(cap.text);
  return out;
}

TEST(keycaps, keysyms_type_their_characters_and_dead_keys_their_marks) {
  bool dead = true;
  EXPECT_EQ(platform::keysym_character('a', dead), 'a');
  EXPECT_FALSE(dead);
  EXPECT_EQ(platform::keysym_character(0xdf, dead), 0xdfu);      // ssharp
  EXPECT_EQ(platform::keysym_character(0x20ac, dead), 0x20acu);  // EuroSign
  EXPECT_EQ(platform::keysym_character(0xfe52, dead), 0x5eu);    // dead_circumflex
  EXPECT_TRUE(dead);
  EXPECT_EQ(platform::keysym_character(0xffe1, dead), 0u);  // Shift_L
  EXPECT_FALSE(dead);
}

class x11_keycaps : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.running()) GTEST_SKIP() << server_.problem();
    if (std::system("setxkbmap -layout us 2>/dev/null") != 0) GTEST_SKIP() << "no setxkbmap";
    source_ = platform::make_x11_keycap_source();
    ASSERT_NE(source_, nullptr);
  }
  platform::test::xvfb_server_t server_{"640x480x24"};
  std::unique_ptr<platform::i_keycap_source_t> source_;
};

TEST_F(x11_keycaps, us_and_german_keycaps_level_by_level) {
  using platform::keycap_caps_lock;
  using platform::keycap_level3;
  using platform::keycap_shift;
  using v = std::vector<std::string>;
  EXPECT_EQ(texts(*source_, 0), (v{"1", "q", "y", "z", "[", "`"}));
  EXPECT_EQ(texts(*source_, keycap_shift), (v{"!", "Q", "Y", "Z", "{", "~"}));
  EXPECT_EQ(texts(*source_, keycap_caps_lock), (v{"1", "Q", "Y", "Z", "[", "`"}));
  const std::string us = source_->layout_id().value_or("");
  ASSERT_EQ(std::system("setxkbmap -layout de 2>/dev/null"), 0);
  EXPECT_NE(source_->layout_id().value_or(""), us);
  EXPECT_EQ(texts(*source_, 0), (v{"1", "q", "z", "y", "ü", "^"}));
  EXPECT_EQ(texts(*source_, keycap_shift), (v{"!", "Q", "Z", "Y", "Ü", "°"}));
  EXPECT_EQ(texts(*source_, keycap_level3), (v{"¹", "@", "←", "»", "¨", "′"}));
  EXPECT_EQ(texts(*source_, keycap_caps_lock), (v{"1", "Q", "Z", "Y", "Ü", "^"}));
  EXPECT_EQ(texts(*source_, keycap_caps_lock | keycap_shift)[1], "q");
  EXPECT_TRUE(source_->keycaps(keys, 0)[5].dead);
}

TEST_F(x11_keycaps, a_layout_change_is_noticed) {
  ASSERT_GE(source_->notice_fd(), 0);
  while (source_->take_notices()) {
  }
  ASSERT_EQ(std::system("setxkbmap -layout de 2>/dev/null"), 0);
  bool changed = false;
  for (int round = 0; round < 50 && !changed; ++round) {
    pollfd entry{source_->notice_fd(), POLLIN, 0};
    ::poll(&entry, 1, 100);
    changed = source_->take_notices();
  }
  EXPECT_TRUE(changed);
}

}  // namespace
