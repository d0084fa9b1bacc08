#include "base/strings/color.h"

#include <gtest/gtest.h>

#include "base/error/exception.h"

namespace {

TEST(color, packed_argb_round_trips) {
  base::color_t c(0x80FF0000u);
  EXPECT_EQ(c.r, 255);
  EXPECT_EQ(c.g, 0);
  EXPECT_EQ(c.b, 0);
  EXPECT_EQ(c.a, 128);
  EXPECT_EQ(c.to_argb(), 0x80FF0000u);
  EXPECT_EQ(base::color_t(0x12, 0x34, 0x56, 0x78).to_argb(), 0x78123456u);
  EXPECT_EQ(base::color_t(0x78123456u), base::color_t(0x12, 0x34, 0x56, 0x78));
  base::color_t zero;
  EXPECT_EQ(zero.to_argb(), 0u);
}

TEST(color, float_components_and_helpers) {
  base::color_t c(0, 51, 255, 255);
  EXPECT_EQ(c.red_f(), 0.0f);
  EXPECT_FLOAT_EQ(c.green_f(), 0.2f);
  EXPECT_EQ(c.blue_f(), 1.0f);
  EXPECT_EQ(c.alpha_f(), 1.0f);
  c.set_alpha(0x10);
  EXPECT_EQ(c.to_argb(), 0x100033FFu);
  EXPECT_EQ(base::color_t::grey_argb(0x40, 0xFF), 0xFF404040u);
  EXPECT_EQ(base::color_t::none, base::color_t(255, 255, 255, 0));
}

TEST(color, text_form) {
  EXPECT_STREQ(base::color_t(0xAA, 0x0B, 0xCC, 0xFF).to_string().c_str(), "#AA0BCCFF");
  EXPECT_STREQ(base::color_t::none.to_string().c_str(), "#FFFFFF00");
  struct case_t {
    const char* text;
    uint32_t argb;
  } good[] = {
      {"#AABBCC", 0xFFAABBCCu},
      {"#AABBCCDD", 0xDDAABBCCu},
      {"#aabbcc", 0xFFAABBCCu},
      {"#00000000", 0u},
      // Characters after the eighth digit are not looked at.
      {"#AABBCCDDE", 0xDDAABBCCu},
      {"#12345678AB", 0x78123456u},
  };
  for (const auto& c : good) EXPECT_EQ(base::color_t::parse(c.text).to_argb(), c.argb) << c.text;
  // Printing then parsing gives the same colour.
  base::color_t c(1, 2, 3, 4);
  EXPECT_EQ(base::color_t::parse(c.to_string()), c);
}

TEST(color, malformed_text_is_rejected) {
  const char* bad[] = {"#AABB",    "AABBCC",  "",        "#",       "#AABBC",       "#AABBCCD",
                       "#AABBCCX", "#GGBBCC", "# ABBCC", "#+ABBCC", "#AABB\xCC\x80"};
  for (const char* text : bad) {
    base::color_t out(1, 2, 3, 4);
    EXPECT_FALSE(base::color_t::try_parse(text, out)) << text;
    EXPECT_EQ(out, base::color_t(1, 2, 3, 4));
    try {
      base::color_t::parse(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const base::strconv_exception_t& e) {
      EXPECT_EQ(base::string_t(e.what()),
                base::string_t::format("String conversion error: \"%s\" -> color_t", text));
    }
  }
}

}  // namespace
