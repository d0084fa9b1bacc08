#include "base/strings/format_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>

namespace {

std::string s(const base::string_t& t) { return t.c_str(); }

TEST(format_helpers_test, duration_text) {
  const uint64_t second = 1000000;
  struct case_t {
    uint64_t us;
    const char* with_seconds;
    const char* without;
  };
  const case_t cases[] = {
      {0, "00:00:00", "00:00"},
      {(3600 + 2 * 60 + 3) * second, "01:02:03", "01:02"},
      {100 * 3600 * second, "100:00:00", "100:00"},
      {59 * second + 999999, "00:00:59", "00:00"},
      {UINT64_MAX, "5124095576:01:49", "5124095576:01"},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(s(base::duration_text(c.us, true)), c.with_seconds) << c.us;
    EXPECT_EQ(s(base::duration_text(c.us, false)), c.without) << c.us;
  }
}

TEST(format_helpers_test, local_time_texts_have_their_shape) {
  EXPECT_TRUE(std::regex_match(s(base::local_time_text()), std::regex("[0-2][0-9]:[0-5][0-9]")));
  EXPECT_TRUE(std::regex_match(s(base::local_datetime_text()),
                               std::regex("[0-9]{4}-[01][0-9]-[0-3][0-9], [0-2][0-9]:[0-5][0-9]")));
}

TEST(format_helpers_test, grouped_number_text) {
  struct case_t {
    uint32_t value;
    const char* text;
  };
  const case_t cases[] = {
      {0, "0"},
      {999999, "999999"},
      {1000000, "1 000 000"},
      {1234567, "1 234 567"},
      {10002003, "10 002 003"},
      {4294967295u, "4 294 967 295"},
  };
  for (const case_t& c : cases) EXPECT_EQ(s(base::grouped_number_text(c.value)), c.text);
}

TEST(format_helpers_test, uuid_text_keeps_byte_order) {
  const uint8_t bytes[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                             0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xEE, 0xff};
  EXPECT_EQ(s(base::uuid_text(bytes)), "00112233-4455-6677-8899-aabbccddeeff");
}

TEST(format_helpers_test, shannon_entropy) {
  const uint8_t same[] = {7, 7, 7, 7};
  const uint8_t four[] = {0, 1, 2, 3};
  const uint8_t half[] = {1, 1, 2, 2};
  EXPECT_DOUBLE_EQ(base::shannon_entropy(same, 4), 0.0);
  EXPECT_DOUBLE_EQ(base::shannon_entropy(four, 4), 2.0);
  EXPECT_DOUBLE_EQ(base::shannon_entropy(half, 4), 1.0);
  EXPECT_DOUBLE_EQ(base::shannon_entropy(four, 0), 0.0);
  EXPECT_DOUBLE_EQ(base::shannon_entropy(nullptr, 4), 0.0);
}

TEST(format_helpers_test, mean_neighbour_difference_uses_signed_bytes) {
  const uint8_t wrap[] = {0x00, 0xFF};   // 0 and -1
  const uint8_t far[] = {0x7F, 0x80};    // 127 and -128
  const uint8_t steps[] = {1, 3, 0, 4};  // 2 + 3 + 4 over 4 bytes
  EXPECT_FLOAT_EQ(base::mean_neighbour_difference(wrap, 2), 0.5f);
  EXPECT_FLOAT_EQ(base::mean_neighbour_difference(far, 2), 127.5f);
  EXPECT_FLOAT_EQ(base::mean_neighbour_difference(steps, 4), 2.25f);
  EXPECT_FLOAT_EQ(base::mean_neighbour_difference(steps, 1), 0.0f);
  EXPECT_FLOAT_EQ(base::mean_neighbour_difference(steps, 0), 0.0f);
}

}  // namespace
