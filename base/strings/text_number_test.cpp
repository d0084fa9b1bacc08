#include "base/strings/text_number.h"

#include <gtest/gtest.h>

#include <string>

#include "base/error/exception.h"

namespace base {
namespace {

TEST(text_number_test, try_string_to_uint32_accepts_only_plain_digits) {
  struct case_t {
    const char* text;
    bool ok;
    uint32_t value;
  };
  const case_t cases[] = {
      {"42", true, 42},
      {"0", true, 0},
      {"007", true, 7},
      {"#ff", true, 255},
      {"#FF", true, 255},
      {"#", true, 0},
      {"4294967295", true, 0xFFFFFFFF},
      {"4294967296", true, 0},  // wraps to 32 bits
      {"4294967297", true, 1},
      {"99999999999999999999", true, 0xFFFFFFFF},  // saturates first
      {"", false, 0},
      {"-1", false, 0},
      {"+1", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"0x10", false, 0},
      {"#fg", false, 0},
      {"# 1", false, 0},
      {"12a", false, 0},
  };
  for (const case_t& c : cases) {
    uint32_t value = 12345;
    EXPECT_EQ(try_string_to_uint32(string_t(c.text), value), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(value, c.ok ? c.value : 12345u) << '"' << c.text << '"';
  }
}

TEST(text_number_test, try_string_to_uint32_rejects_embedded_nul) {
  uint32_t value = 0;
  EXPECT_FALSE(try_string_to_uint32(string_t(string_t::native, "1\0002", 3), value));
}

TEST(text_number_test, string_to_uint16_range) {
  EXPECT_EQ(string_to_uint16(string_t("65535")), 65535);
  EXPECT_EQ(string_to_uint16(string_t("#10")), 16);
  try {
    string_to_uint16(string_t("65536"));
    FAIL() << "no exception";
  } catch (const strconv_exception_t& e) {
    EXPECT_STREQ(e.what(), "String conversion error: \"65536\" -> uint16_t");
  }
  EXPECT_THROW(string_to_uint16(string_t("")), strconv_exception_t);
  EXPECT_THROW(string_to_uint16(string_t("x")), strconv_exception_t);
}

// The message every throwing conversion carries, or "" when none was thrown.
template <class F>
std::string conversion_error(F convert) {
  try {
    convert();
  } catch (const strconv_exception_t& e) {
    return e.what();
  }
  return "";
}

std::string expected_error(const char* text, const char* type) {
  return std::string("String conversion error: \"") + text + "\" -> " + type;
}

TEST(text_number_test, string_to_uint32_names_its_type) {
  EXPECT_EQ(string_to_uint32(string_t("#ff")), 255u);
  EXPECT_EQ(string_to_uint32(string_t("4294967295")), 4294967295u);
  for (const char* text : {"12abc", "", "-1", " 1"}) {
    EXPECT_EQ(conversion_error([&] { string_to_uint32(string_t(text)); }),
              expected_error(text, "uint32_t"));
  }
}

TEST(text_number_test, string_to_uint64_reads_leading_digits) {
  struct case_t {
    const char* text;
    bool ok;
    uint64_t value;
  };
  const case_t cases[] = {
      {"0", true, 0},
      {"000", true, 0},
      {"12abc", true, 12},  // only the leading digits count
      {"007", true, 7},
      {"18446744073709551614", true, 18446744073709551614ull},
      {"", false, 0},
      {"-1", false, 0},   // strtoull gives all ones
      {"abc", false, 0},  // no digits: 0 from a text that is not zeros
      {"0abc", false, 0},
      {"18446744073709551615", false, 0},  // all ones is refused
      {"99999999999999999999", false, 0},  // saturates to all ones
  };
  for (const case_t& c : cases) {
    if (c.ok) {
      EXPECT_EQ(string_to_uint64(string_t(c.text)), c.value) << c.text;
    } else {
      EXPECT_EQ(conversion_error([&] { string_to_uint64(string_t(c.text)); }),
                expected_error(c.text, "uint64_t"));
    }
  }
}

TEST(text_number_test, string_to_bool_takes_words_and_zero_or_one) {
  struct case_t {
    const char* text;
    bool ok;
    bool value;
  };
  const case_t cases[] = {
      {"true", true, true},   {"t", true, true},     {"1", true, true},    {"#1", true, true},
      {"false", true, false}, {"f", true, false},    {"0", true, false},   {"#0", true, false},
      {"2", false, false},    {"yes", false, false}, {"", false, false},   {"TRUE", false, false},
      {"T", false, false},    {" 1", false, false},  {"#2", false, false}, {"truex", false, false},
  };
  for (const case_t& c : cases) {
    for (bool before : {false, true}) {
      bool value = before;
      EXPECT_EQ(try_string_to_bool(string_t(c.text), value), c.ok) << c.text;
      EXPECT_EQ(value, c.ok ? c.value : before) << c.text;
    }
    if (c.ok) {
      EXPECT_EQ(string_to_bool(string_t(c.text)), c.value) << c.text;
    } else {
      EXPECT_EQ(conversion_error([&] { string_to_bool(string_t(c.text)); }),
                expected_error(c.text, "bool"));
    }
  }
}

TEST(text_number_test, parse_port_with_mark) {
  struct case_t {
    const char* text;
    bool throws;
    uint16_t port;
    bool mark;
  };
  const case_t cases[] = {
      {"443!", false, 443, true}, {"443", false, 443, false}, {"0", false, 0, false},
      {"44!3", true, 0, false},   {"!", true, 0, false},      {"", true, 0, false},
      {"443!!", true, 0, false},  {"70000!", true, 0, false},
  };
  for (const case_t& c : cases) {
    bool mark = !c.mark;
    if (c.throws) {
      EXPECT_THROW(tqnet::parse_port_with_mark(string_t(c.text), mark), strconv_exception_t)
          << c.text;
      continue;
    }
    EXPECT_EQ(tqnet::parse_port_with_mark(string_t(c.text), mark), c.port) << c.text;
    EXPECT_EQ(mark, c.mark) << c.text;
  }
}

TEST(text_number_test, parse_port_error_names_the_text_without_the_mark) {
  bool mark = false;
  try {
    tqnet::parse_port_with_mark(string_t("99999!"), mark);
    FAIL() << "no exception";
  } catch (const strconv_exception_t& e) {
    EXPECT_STREQ(e.what(), "String conversion error: \"99999\" -> uint16_t");
  }
}

}  // namespace
}  // namespace base
