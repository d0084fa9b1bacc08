/*
 * Checks the per-peer settings against the raw text they leave in the user configuration, so the
 * stored form is pinned as well as the values read back. Two peers work on one provider, which
 * shows whether writing, removing or escaping one pair disturbs its neighbour. The last tests
 * cover the conversions of sort orders and view modes.
 */
#include "session/outgoing/peer_settings.h"

#include <gtest/gtest.h>

#include "base/error/exception.h"
#include "session/outgoing/session_out_test_util.h"
#include "session/outgoing/session_settings.h"

namespace app {
namespace {

constexpr const char* preset_key = "tq.session.quality_preset";
constexpr const char* preset_global = "tq.image.quality_preset";

struct peer_settings_fixture_t : ::testing::Test {
  test::settings_provider_t settings;
  peer_settings_t peer42{settings.provider.get(), 42};
  peer_settings_t peer7{settings.provider.get(), 7};
};

TEST_F(peer_settings_fixture_t, pairs_keep_their_place_in_user_conf) {
  peer42.store_number(preset_key, 2);
  EXPECT_EQ(settings.user_value(preset_key), "42:2");
  // A new peer's pair goes to the end; the later write for 42 changes its text in place, and the
  // order stays.
  peer7.store_number(preset_key, 0);
  EXPECT_EQ(settings.user_value(preset_key), "42:2;7:0");
  peer42.store_number(preset_key, 0);
  EXPECT_EQ(settings.user_value(preset_key), "42:0;7:0");
  EXPECT_NE(config_test::read_text(settings.user_conf()).find("42:0;7:0"), std::string::npos);
  // Names are whole texts: 421 is not 42.
  settings.set_user(preset_key, "421:2");
  // The 0 comes from the global key: a match on the first characters would have given 2.
  EXPECT_EQ(peer42.read_number(preset_global, preset_key), 0u);
  EXPECT_FALSE(peer42.has_stored_value(preset_key));
}

TEST_F(peer_settings_fixture_t, without_remembering_reads_remove_the_peers_pair) {
  peer42.store_number(preset_key, 2);
  peer7.store_number(preset_key, 1);
  settings.set_user("tq.session.remember_settings", "false");
  EXPECT_FALSE(peer42.has_stored_value(preset_key));
  // The question above left both pairs; the read below takes out 42's and spares 7's.
  EXPECT_EQ(settings.user_value(preset_key), "42:2;7:1");
  EXPECT_EQ(peer42.read_number(preset_global, preset_key), 0u);
  EXPECT_EQ(settings.user_value(preset_key), "7:1");
  // Writes are skipped.
  peer42.store_number(preset_key, 2);
  EXPECT_EQ(settings.user_value(preset_key), "7:1");
}

TEST_F(peer_settings_fixture_t, placeholders_hold_no_pairs) {
  // The built-in "true", "0" and empty texts: every peer falls back.
  EXPECT_TRUE(peer42.read_bool("tq.security.frontend_clipboard", "tq.session.sync_clipbrd"));
  EXPECT_EQ(peer42.read_number("tq.image.encoding_mode", "tq.session.encoding_mode"), 0u);
  EXPECT_EQ(peer42.read_number("tq.image.viewmode", "tq.session.viewmode"), 1u);
  EXPECT_FALSE(peer42.has_stored_value("tq.session.sync_clipbrd"));
  // A piece without ":" or beginning with it is skipped.
  settings.set_user(preset_key, ":5;x;42:1");
  // The two broken pieces in front do not hide the good pair.
  EXPECT_EQ(peer42.read_number(preset_global, preset_key), 1u);
  // The built-in "false" is no pair either: the caller's value wins.
  EXPECT_TRUE(peer42.read_bool_or(true, "tq.session.privacy_feature"));
  EXPECT_FALSE(peer42.read_bool_or(false, "tq.session.privacy_feature"));
}

TEST_F(peer_settings_fixture_t, values_in_their_text_forms) {
  base::ip_address_t v4;
  ASSERT_TRUE(v4.parse("172.16.0.0"));
  peer42.store_address("tq.session.vpn_start_ip", v4);
  // 172 * 16777216 + 16 * 65536 = 2886729728, the address as one number with its first byte
  // highest.
  EXPECT_EQ(settings.user_value("tq.session.vpn_start_ip"), "42:2886729728");
  base::ip_address_t v6;
  ASSERT_TRUE(v6.parse("::1"));
  peer42.store_address("tq.session.vpn_client_ip", v6);
  // Two 64-bit halves: the first is 0 and the second is 2^56, because the last byte of ::1 lands
  // in the highest place of its half.
  EXPECT_EQ(settings.user_value("tq.session.vpn_client_ip"), "42:v6_0_72057594037927936");
  EXPECT_EQ(peer42.read_address("tq.vpn.client_ip", "tq.session.vpn_client_ip"), v6);
  peer42.store_signed("tq.session.encoding_mode", -1);
  EXPECT_EQ(settings.user_value("tq.session.encoding_mode"), "42:-1");
  peer42.store_bool("tq.session.night_mode", true);
  EXPECT_EQ(settings.user_value("tq.session.night_mode"), "42:true");
  // Numbers also read as "#" hex; a text that does not convert throws.
  settings.set_user(preset_key, "42:#a");
  EXPECT_EQ(peer42.read_number(preset_global, preset_key), 10u);
  settings.set_user("tq.session.night_mode", "42:yes");
  EXPECT_THROW(peer42.read_bool("tq.image.night_mode", "tq.session.night_mode"),
               base::strconv_exception_t);
}

TEST_F(peer_settings_fixture_t, texts_cannot_break_the_map) {
  const char* key = "tq.session.remote_browser_start_path";
  const char* global = "tq.files.remote_browser_start_path";
  // Holds each reserved character, a piece that looks like a pair of peer 7, and "%41", which
  // would come back as "A" if the percent sign were stored bare.
  const base::string_t path = "C:\\a;7:1*%41\\b";
  peer42.store_text(key, path);
  peer7.store_text(key, "/home");
  EXPECT_EQ(peer42.read_text(global, key), path);
  EXPECT_EQ(peer7.read_text(global, key), "/home");
  EXPECT_EQ(settings.user_value(key), "42:C*\\a%3B7*1%2A%2541\\b;7:/home");
  // A colon written as "%3A" reads back too.
  settings.set_user(key, "42:C%3A\\dir");
  EXPECT_EQ(peer42.read_text(global, key), "C:\\dir");
  // set_user replaced the whole text, so peer 7's pair is gone and it gets the global value, here
  // empty.
  EXPECT_EQ(peer7.read_text(global, key), "");
}

TEST(peer_value_text, escapes_and_reads_back) {
  const struct {
    const char* value;
    const char* text;
  } cases[] = {{"plain", "plain"}, {"a:b", "a*b"},   {"a;b", "a%3Bb"},   {"a*b", "a%2Ab"},
               {"5%", "5%25"},     {"%3A", "%253A"}, {"C:\\x", "C*\\x"}, {"", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(encode_peer_value(c.value), c.text) << c.value;
    EXPECT_EQ(decode_peer_value(c.text), c.value) << c.text;
  }
  // A "%" without two hex digits stays.
  EXPECT_EQ(decode_peer_value("C*\\100%"), "C:\\100%");
  // The characters after the first "%" are not hex, and "%4" ends one digit short.
  EXPECT_EQ(decode_peer_value("%zz%4"), "%zz%4");
}

TEST(sort_orders, column_and_direction_in_one_number) {
  // 36 is 32 + 4: the flag adds 32 to the column, so 4 alone is the same column with false.
  EXPECT_EQ(unpack_sort_order(36), (sort_order_t{4, true}));
  EXPECT_EQ(unpack_sort_order(4), (sort_order_t{4, false}));
  EXPECT_EQ(pack_sort_order({4, true}), 36u);
  EXPECT_EQ(pack_sort_order({3, false}), 3u);
}

TEST(view_modes, one_table_both_ways) {
  // Modes 1 and 2 change places, 0 and 3 stay. The last row is an unknown mode: 7 is stored as 1
  // and, in the table below, 9 gives image mode 2, which is the same mode in the other numbering.
  const std::uint32_t image_to_stored[][2] = {{0, 0}, {1, 2}, {2, 1}, {3, 3}, {7, 1}};
  for (const auto& row : image_to_stored) EXPECT_EQ(stored_view_mode(row[0]), row[1]);
  const std::uint32_t stored_to_image[][2] = {{0, 0}, {1, 2}, {2, 1}, {3, 3}, {9, 2}};
  for (const auto& row : stored_to_image) EXPECT_EQ(image_view_mode(row[0]), row[1]);
}

}  // namespace
}  // namespace app
