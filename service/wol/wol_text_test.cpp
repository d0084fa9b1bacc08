#include <gtest/gtest.h>

#include "app/client/wol_group_text.h"
#include "service/wol/wol_registration.h"

namespace app {
namespace {

TEST(wol_group_text, reads_skipping_empty_pieces_and_stops_at_a_bad_one) {
  const struct {
    const char* text;
    bool whole;
    std::vector<std::uint32_t> ids;
  } rows[] = {
      {"", true, {}},        {"1;;2", true, {1, 2}}, {";5;", true, {5}}, {"#ff;3", true, {255, 3}},
      {"4;x;6", false, {4}}, {"4;-1", false, {4}},
  };
  for (const auto& row : rows) {
    std::vector<std::uint32_t> ids;
    EXPECT_EQ(read_wol_group_text(row.text, ids), row.whole) << row.text;
    EXPECT_EQ(ids, row.ids) << row.text;
  }
  EXPECT_STREQ(wol_group_text({1, 2, 3}).c_str(), "1;2;3");
  EXPECT_STREQ(wol_group_text({}).c_str(), "");
}

TEST(wol_registration, the_digest_moves_with_the_week_shifted_by_the_last_mac) {
  const std::uint8_t first[6] = {0, 0x11, 0x22, 0x33, 0x44, 0x55};
  // Its first four bytes, little-endian, are 10081: one minute of shift.
  const std::uint8_t shifting[6] = {0x61, 0x27, 0, 0, 9, 9};
  const std::uint64_t minute = 60'000'000;
  const std::uint64_t week_end = 10080ull * 5 * minute;  // a week boundary
  const std::vector<base::mac_address_t> one = {base::mac_address_t(first)};
  const std::vector<base::mac_address_t> two = {base::mac_address_t(first),
                                                base::mac_address_t(shifting)};
  EXPECT_EQ(wol_week_number({}, week_end - 1), 4u);
  EXPECT_EQ(wol_week_number({}, week_end), 5u);
  // 0x33221100 mod 10080 minutes earlier.
  const std::uint64_t shift = 0x33221100u % 10080;
  EXPECT_EQ(wol_week_number(one, week_end - shift * minute - 1), 4u);
  EXPECT_EQ(wol_week_number(one, week_end - shift * minute), 5u);
  EXPECT_EQ(wol_week_number(two, week_end - minute), 5u);

  const base::string_t digest = wol_mac_digest(one, week_end);
  EXPECT_EQ(digest.length(), 40u);
  EXPECT_STREQ(digest.c_str(), wol_mac_digest(one, week_end + 1000 * minute).c_str());
  EXPECT_STRNE(digest.c_str(), wol_mac_digest(one, week_end + 10080 * minute).c_str());
  EXPECT_STRNE(digest.c_str(), wol_mac_digest(two, week_end).c_str());
  // SHA-1 of nothing but the 8 zero bytes of week 0.
  EXPECT_STREQ(wol_mac_digest({}, 0).c_str(), "05fe405753166f125559e7c9ac558654f107c7e9");
}

}  // namespace
}  // namespace app
