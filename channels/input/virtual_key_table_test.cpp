#include "channels/input/virtual_key_table.h"

#include <gtest/gtest.h>

#include <set>

namespace app {
namespace {

TEST(virtual_key_table, maps_the_worked_cases_both_ways) {
  struct row_t {
    std::uint8_t code;
    std::uint16_t key;
    std::uint8_t back;  // what the key number gives back
  };
  const row_t rows[] = {
      {0x30, 0x1C, 0x30},  // first entry
      {0xE2, 0x6A, 0xE2},  // last entry
      {0x41, 0x2F, 0x41}, {0x4D, 0x42, 0x4D},
      {0x1B, 0x02, 0x1B}, {0x70, 0x03, 0x70},  // F1 (lower-case p in ASCII)
      {0x7B, 0x0E, 0x7B},                      // F12
      {0xA0, 0x3B, 0x10},                      // left Shift comes back as Shift
      {0xA2, 0x47, 0x11},                      // left Control as Control
      {0xA4, 0x49, 0x12},                      // left Alt as Alt
      {0xA1, 0x46, 0xA1}, {0xA3, 0x4E, 0xA3},
      {0xA5, 0x4B, 0xA5}, {0xDC, 0x12, 0xDC},
  };
  for (const row_t& row : rows) {
    std::uint16_t key = 0xFFFF;
    ASSERT_TRUE(key_number_from_virtual_key(row.code, key)) << int(row.code);
    EXPECT_EQ(key, row.key) << int(row.code);
    std::uint8_t back = 0xEE;
    ASSERT_TRUE(virtual_key_from_key_number(row.key, back)) << row.key;
    EXPECT_EQ(back, row.back) << row.key;
  }
}

TEST(virtual_key_table, misses_leave_the_output_as_it_was) {
  for (const std::uint8_t code : {0x00, 0x61, 0x60, 0x90, 0x91, 0x2C, 0xFF}) {
    std::uint16_t key = 0x1234;
    EXPECT_FALSE(key_number_from_virtual_key(code, key)) << int(code);
    EXPECT_EQ(key, 0x1234);
  }
  // Exact 16-bit comparison: 0x13B is no 0x3B.
  for (const std::uint16_t key : {0x0000, 0x0001, 0x0F, 0x6B, 0x13B, 0xFFFF}) {
    std::uint8_t code = 0x77;
    EXPECT_FALSE(virtual_key_from_key_number(key, code)) << key;
    EXPECT_EQ(code, 0x77);
  }
}

TEST(virtual_key_table, every_row_round_trips_but_the_three_left_modifiers) {
  std::set<std::uint8_t> codes;
  std::size_t round_trips = 0;
  for (const virtual_key_row_t& row : virtual_key_table) {
    EXPECT_TRUE(codes.insert(row.virtual_key).second) << int(row.virtual_key);
    std::uint16_t key = 0;
    ASSERT_TRUE(key_number_from_virtual_key(row.virtual_key, key));
    EXPECT_EQ(key, row.key_number);
    std::uint8_t back = 0;
    ASSERT_TRUE(virtual_key_from_key_number(key, back));
    if (back == row.virtual_key) ++round_trips;
  }
  EXPECT_EQ(codes.size(), 89u);
  EXPECT_EQ(round_trips, 86u);
}

}  // namespace
}  // namespace app
