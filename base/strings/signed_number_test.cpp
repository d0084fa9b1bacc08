#include "base/strings/signed_number.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(signed_number_test, try_string_to_int32_takes_one_leading_sign) {
  struct case_t {
    const char* text;
    bool ok;
    int32_t value;
  };
  const case_t cases[] = {
      {"42", true, 42},
      {"-7", true, -7},
      {"+7", true, 7},
      {"+", true, 0},
      {"-", true, 0},
      {"4294967295", true, -1},
      {"2147483648", true, INT32_MIN},
      {"", false, 0},
      {"12a", false, 0},
      {"a1", false, 0},
      {"1-2", false, 0},
      {"--1", false, 0},
      {" 1", false, 0},
      {"+-1", false, 0},
  };
  for (const case_t& c : cases) {
    int32_t value = 12345;
    EXPECT_EQ(try_string_to_int32(string_t(c.text), value), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(value, c.ok ? c.value : 12345) << '"' << c.text << '"';
  }
  int32_t value = 5;
  EXPECT_FALSE(try_string_to_int32(string_t(string_t::native, "-1\0002", 4), value));
  EXPECT_EQ(value, 5);
}

}  // namespace
}  // namespace base
