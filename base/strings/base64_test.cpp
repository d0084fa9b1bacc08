#include "base/strings/base64.h"

#include <gtest/gtest.h>

#include <string>

#include "base/crypto/crypto_test_util.h"

namespace {

using base::string_t;
using base::test::blob_of;

std::string encode(const std::string& bytes, bool breaks) {
  return base::base64_encode(bytes.data(), static_cast<uint32_t>(bytes.size()), breaks).c_str();
}

std::string decode(const char* text) {
  const base::auto_blob_t out = base::base64_decode(text);
  return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

TEST(base64, rfc4648_vectors_both_ways) {
  const struct {
    const char* plain;
    const char* encoded;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"},
               {"abc", "YWJj"}};
  for (const auto& c : cases) {
    EXPECT_EQ(encode(c.plain, false), c.encoded) << c.plain;
    EXPECT_EQ(decode(c.encoded), c.plain) << c.encoded;
    if (*c.plain) {
      EXPECT_EQ(encode(c.plain, true), std::string(c.encoded) + "\n");
    }
  }
}

TEST(base64, line_layout) {
  const std::string forty_eight(48, 'x');
  const std::string with_breaks = encode(forty_eight, true);
  EXPECT_EQ(with_breaks.size(), 65u);
  EXPECT_EQ(with_breaks.back(), '\n');
  const std::string longer = encode(forty_eight + "y", true);
  EXPECT_EQ(longer.substr(64), "\neQ==\n");
  EXPECT_EQ(encode(forty_eight + "y", false).find('\n'), std::string::npos);
}

TEST(base64, binary_and_long_round_trip) {
  std::string bytes;
  for (int i = 0; i < 100000; ++i) bytes += static_cast<char>(i * 31 + (i >> 8));
  bytes[0] = '\0';
  const string_t text =
      base::base64_encode(bytes.data(), static_cast<uint32_t>(bytes.size()), false);
  EXPECT_EQ(text.length(), (bytes.size() + 2) / 3 * 4);
  const base::auto_blob_t back = base::base64_decode(text);
  EXPECT_EQ(back, blob_of(bytes));
}

TEST(base64, invalid_input_gives_shorter_result) {
  for (const char* text : {"!!!!", "Zm9v!", "Z", "====", "Zm9v\n"}) {
    const base::auto_blob_t out = base::base64_decode(text);
    EXPECT_TRUE(out.is_valid()) << text;
    EXPECT_LE(out.size(), 3u) << text;
  }
  EXPECT_EQ(base::base64_decode("").size(), 0u);
}

TEST(base64, strings_in_an_encoding) {
  const string_t accented(string_t::utf8, "\xc3\xa9", 2);
  EXPECT_STREQ(base::base64_encode(accented, string_t::utf8, false).c_str(), "w6k=");
  EXPECT_STREQ(base::base64_encode(string_t("abc"), string_t::native, true).c_str(), "YWJj\n");
  // Wide text: four bytes per character, the terminator left out.
  EXPECT_STREQ(base::base64_encode(string_t("A"), string_t::wide, false).c_str(), "QQAAAA==");
  EXPECT_STREQ(base::base64_encode(string_t(""), string_t::utf8, false).c_str(), "");

  EXPECT_STREQ(base::base64_decode_to_string("w6k=", string_t::utf8).c_str(), "\xc3\xa9");
  EXPECT_STREQ(base::base64_decode_to_string("QQAAAA==", string_t::wide).c_str(), "A");
  // A text whose decoded bytes end in NUL loses just that NUL.
  EXPECT_EQ(base::base64_decode_to_string("YWIA", string_t::utf8).length(), 2u);
}

}  // namespace
