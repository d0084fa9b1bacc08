#include "service/security/permission_profile.h"

#include <gtest/gtest.h>

#include <string>

namespace app {
namespace {

std::string hex(const base::string_t& text) { return std::string(text.c_str(), text.length()); }

std::string zeros(size_t bytes) { return std::string(bytes * 2, '0'); }

TEST(permission_profile_text, a_zero_record_named_ab_is_195_bytes) {
  permission_profile_t record;
  record.name = "ab";
  const std::string text = hex(record.to_text());
  ASSERT_EQ(text.size(), 390u);
  const std::string expected =
      "00000002"
      "6162"
      "00000044" +
      zeros(68) + "00000011" + zeros(17) + "00000044" + zeros(68) + zeros(24);
  EXPECT_EQ(text, expected);
}

TEST(permission_profile_text, blocks_are_little_endian_and_words_big_endian) {
  permission_profile_t record;
  record.name = "x";
  record.permissions[0] = 1;
  record.permissions[16] = 0x01020304;
  record.permission_forced[1] = true;
  record.changeable_in_accept_window[2] = 2;
  record.enabled = 1;
  record.show_in_accept_window = 2;
  record.can_switch_profile_value = 0x0a0b0c0d;
  record.can_switch_profile_forced = true;
  const std::string text = hex(record.to_text());
  ASSERT_EQ(text.size(), 2u * (193 + 1));
  size_t at = 8 + 2 + 8;  // name length, name, block length
  EXPECT_EQ(text.substr(at, 8), "01000000");
  EXPECT_EQ(text.substr(at + 16 * 8, 8), "04030201");
  at += 68 * 2 + 8;
  EXPECT_EQ(text.substr(at, 4), "0001");
  at += 17 * 2 + 8;
  EXPECT_EQ(text.substr(at + 2 * 8, 8), "02000000");
  at += 68 * 2;
  EXPECT_EQ(text.substr(at),
            "00000001"
            "00000002"
            "0a0b0c0d"
            "00000000"
            "00000000"
            "00000001");
}

TEST(permission_profile_text, reads_back_every_carried_field) {
  permission_profile_t record;
  record.name = "Support team";
  for (uint32_t i = 0; i < permission_count; ++i) {
    record.permissions[i] = static_cast<int32_t>(i % 3);
    record.permission_forced[i] = i % 2 == 0;
    record.changeable_in_accept_window[i] = static_cast<int32_t>((i + 1) % 3);
  }
  record.enabled = 1;
  record.enabled_forced = true;
  record.show_in_accept_window = 2;
  record.show_in_accept_window_forced = true;
  record.can_switch_profile_value = -1;
  record.pwd = "aa";
  record.salt = "bb";

  permission_profile_t back;
  back.pwd = "kept";
  ASSERT_TRUE(back.from_text(record.to_text()));
  EXPECT_EQ(hex(back.name), "Support team");
  EXPECT_EQ(back.permissions, record.permissions);
  EXPECT_EQ(back.permission_forced, record.permission_forced);
  EXPECT_EQ(back.changeable_in_accept_window, record.changeable_in_accept_window);
  EXPECT_EQ(back.enabled, 1);
  EXPECT_TRUE(back.enabled_forced);
  EXPECT_EQ(back.show_in_accept_window, 2);
  EXPECT_TRUE(back.show_in_accept_window_forced);
  EXPECT_EQ(back.can_switch_profile_value, -1);
  EXPECT_FALSE(back.can_switch_profile_forced);
  EXPECT_EQ(hex(back.pwd), "kept");  // hash and salt do not travel
  EXPECT_EQ(back.to_text(), record.to_text());
}

TEST(permission_profile_text, malformed_texts_are_refused) {
  permission_profile_t sample;
  sample.name = "ab";
  const std::string good = hex(sample.to_text());
  const size_t first_block = 8 + 4;
  struct case_t {
    const char* what;
    std::string text;
  };
  const case_t cases[] = {
      {"empty", ""},
      {"odd length", good.substr(1)},
      {"not hex", "zz" + good.substr(2)},
      {"name past the end", "ffffffff" + good.substr(8)},
      {"first block 64", good.substr(0, first_block) + "00000040" + good.substr(first_block + 8)},
      {"flags block 16",
       good.substr(0, first_block + 8 + 136) + "00000010" + good.substr(first_block + 16 + 136)},
      {"cut inside the first block", good.substr(0, first_block + 8 + 20)},
      {"cut before the last word", good.substr(0, good.size() - 8)},
  };
  for (const case_t& c : cases) {
    permission_profile_t record;
    record.permissions.fill(7);
    EXPECT_FALSE(record.from_text(base::string_t(c.text.c_str()))) << c.what;
    if (std::string(c.what) == "first block 64") {
      for (int32_t value : record.permissions) EXPECT_EQ(value, 7);
    }
  }
}

TEST(permission_profile, tri_state_values) {
  permission_profile_t record;
  const struct {
    int32_t value;
    bool yes;
  } cases[] = {{0, false}, {1, true}, {2, false}, {3, true}, {-1, true}};
  for (const auto& c : cases) {
    record.set_permission(permission_audio, c.value);
    record.enabled = c.value;
    record.changeable_in_accept_window[permission_audio] = c.value;
    EXPECT_EQ(record.permission(permission_audio), c.yes) << c.value;
    EXPECT_EQ(record.is_enabled(), c.yes) << c.value;
    EXPECT_EQ(record.is_changeable_in_accept_window(permission_audio), c.yes) << c.value;
  }
  EXPECT_FALSE(record.permission(17));
  EXPECT_FALSE(record.has_password());
  record.salt_forced = true;
  EXPECT_TRUE(record.is_password_forced());
}

}  // namespace
}  // namespace app
