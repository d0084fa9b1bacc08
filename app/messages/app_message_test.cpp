#include "app/messages/app_message.h"

#include <gtest/gtest.h>

#include "base/error/exception.h"
#include "protocol/service/message_packets.h"

namespace app {
namespace {

app_message_t text_tile() {
  app_message_t m;
  m.channel = 10;
  m.id = "m1";
  m.language = "en";
  m.type = 0;
  m.title = "Title";
  m.text = "Body";
  m.title_color = 0xff000001;
  m.text_color = 0xff000002;
  m.background_color = 0xff000003;
  return m;
}

TEST(app_message, completeness_per_type) {
  const base::auto_blob_t png("\x89PNG", 4);
  struct case_t {
    const char* name;
    std::uint32_t channel, type;
    const char* title;
    const char* text;
    std::uint32_t title_color, text_color, background;
    bool image;
    bool complete;
  };
  const case_t cases[] = {
      {"text tile", 10, 0, "t", "x", 1, 2, 3, false, true},
      {"text tile without background", 10, 0, "t", "x", 1, 2, 0, false, false},
      {"text tile without title", 10, 0, "", "x", 1, 2, 3, false, false},
      {"text tile without text colour", 10, 0, "t", "x", 1, 0, 3, false, false},
      {"image tile", 0, 1, "", "", 0, 0, 0, true, true},
      {"image tile without image", 0, 1, "t", "x", 1, 2, 3, false, false},
      {"image and text", 1, 2, "t", "x", 1, 2, 0, true, true},
      {"image and text without title colour", 1, 2, "t", "x", 0, 2, 0, true, false},
      {"image and text without image", 1, 2, "t", "x", 1, 2, 3, false, false},
      {"unknown type", 10, 3, "t", "x", 1, 2, 3, true, false},
      {"settings of another type", 104, 3, "", "enable_bandwidth_limit=1", 0, 0, 0, false, true},
      {"settings without text", 104, 0, "t", "", 1, 2, 3, false, false},
  };
  for (const case_t& c : cases) {
    app_message_t m;
    m.channel = c.channel;
    m.type = c.type;
    m.title = c.title;
    m.text = c.text;
    m.title_color = c.title_color;
    m.text_color = c.text_color;
    m.background_color = c.background;
    if (c.image) m.image = png;
    EXPECT_EQ(m.is_displayable(), c.complete) << c.name;
  }
  app_message_t empty_image;
  empty_image.type = 1;
  empty_image.image = base::auto_blob_t::shared_empty();
  EXPECT_FALSE(empty_image.is_displayable());
}

TEST(app_message, freshness_clamps) {
  const std::uint64_t now = 1'000'000'000'000ull;
  struct case_t {
    std::uint32_t seconds;
    std::uint64_t after_us;
  };
  const case_t cases[] = {{0, 14'400'000'000ull},
                          {1, 1'000'000ull},
                          {604800, 604'800'000'000ull},
                          {1'000'000, 604'800'000'000ull}};
  for (const case_t& c : cases) {
    EXPECT_EQ(app_message_t::refresh_at_for(c.seconds, now), now + c.after_us) << c.seconds;
  }
  app_message_t m;
  m.refresh_at = now;
  EXPECT_TRUE(m.needs_refresh(now));
  EXPECT_FALSE(m.needs_refresh(now - 1));
  m.refresh_at = app_message_t::pending;
  EXPECT_TRUE(m.needs_refresh(0));
}

TEST(app_message, from_reply_takes_every_field) {
  message_packet_t reply(result_t::from_tqnet_code(1));
  reply.flags = message_packet_t::flag_properties;
  reply.channel = 2;
  reply.type = 2;
  reply.message_id = "id";
  reply.language = "de";
  reply.title = "T";
  reply.text = "X";
  reply.title_color = 5;
  reply.text_color = 6;
  reply.image = base::auto_blob_t("p", 1);
  reply.url = "https://example.invalid/";
  reply.refresh_seconds = 0;
  reply.extra_u16 = 7;
  reply.extra_u32 = 8;
  reply.display_seconds = 9;
  reply.display_flags = 3;
  reply.report_flags = 7;
  reply.extra_u16_b = 10;
  reply.extra_u16_c = 11;
  reply.tracking_id = "trk";
  reply.properties = "a=1,b=2";
  const app_message_t m = app_message_t::from_reply(reply, 100);
  EXPECT_EQ(m.channel, 2u);
  EXPECT_EQ(m.type, 2u);
  EXPECT_EQ(m.id, base::string_t("id"));
  EXPECT_EQ(m.title, base::string_t("T"));
  EXPECT_EQ(m.image.size(), 1u);
  EXPECT_EQ(m.refresh_at, 100 + 14'400'000'000ull);
  EXPECT_EQ(m.extra_u16, 7);
  EXPECT_EQ(m.extra_u32, 8u);
  EXPECT_EQ(m.display_seconds, 9u);
  EXPECT_EQ(m.report_flags, 7u);
  EXPECT_EQ(m.extra_u16_c, 11);
  EXPECT_EQ(m.tracking_id, base::string_t("trk"));
  base::string_t value;
  EXPECT_TRUE(m.properties.get("b", value));
  EXPECT_EQ(value, base::string_t("2"));
}

TEST(app_message, record_text_round_trips) {
  app_message_t tile = text_tile();
  tile.url = "https://example.invalid/a,b;c";
  tile.refresh_at = 123456789;
  tile.display_flags = 1;
  tile.report_flags = 7;
  tile.extra_u16 = 1;
  tile.extra_u32 = 2;
  tile.display_seconds = 3;
  tile.extra_u16_b = 4;
  tile.extra_u16_c = 5;
  tile.tracking_id = "trk,1;2%";
  tile.id = "id,with;separators";
  tile.properties.parse("k=v,w=x", ',', '=');
  const base::string_t text = tile.to_text();
  EXPECT_EQ(text.find(";"), base::string_t::npos) << text.c_str();
  const app_message_t back = app_message_t::from_text(text);
  EXPECT_EQ(back.id, tile.id);
  EXPECT_EQ(back.tracking_id, tile.tracking_id);
  EXPECT_EQ(back.url, tile.url);
  EXPECT_EQ(back.title, tile.title);
  EXPECT_EQ(back.background_color, tile.background_color);
  EXPECT_EQ(back.refresh_at, tile.refresh_at);
  base::string_t value;
  EXPECT_TRUE(back.properties.get("w", value));
  EXPECT_EQ(value, base::string_t("x"));
  EXPECT_EQ(back.properties.entries().size(), 2u);

  // The hex form: "abc" and its NUL.
  app_message_t plain;
  plain.type = 5;
  plain.url = "abc";
  plain.refresh_at = 1;
  EXPECT_EQ(plain.to_text(), base::string_t("0,,,0,5,61626300,1,0,0,0,0,0,0,,00"));

  // A type 1 record keeps none of the text fields, and no image.
  app_message_t image = text_tile();
  image.type = 1;
  image.image = base::auto_blob_t("p", 1);
  image.refresh_at = 9;
  const app_message_t image_back = app_message_t::from_text(image.to_text());
  EXPECT_TRUE(image_back.title.empty());
  EXPECT_EQ(image_back.title_color, 0u);
  EXPECT_FALSE(image_back.image.is_valid());
}

TEST(app_message, record_text_errors) {
  app_message_t pending = text_tile();
  pending.refresh_at = app_message_t::pending;
  EXPECT_THROW(app_message_t::from_text(pending.to_text()), base::strconv_exception_t);
  try {
    app_message_t::from_text("10,id,en,0");
    FAIL();
  } catch (const base::exception_t& failure) {
    EXPECT_STREQ(failure.what(), "unexpected end of data");
  }
  EXPECT_THROW(app_message_t::from_text("x,id,en,0,0"), base::strconv_exception_t);
  EXPECT_THROW(app_message_t::from_text("1,id,en,70000,0"), base::strconv_exception_t);
  // A hex piece that does not decode gives the empty text, silently.
  const app_message_t bad_hex = app_message_t::from_text("1,,,0,7,zz1,5,0,0,0,0,0,0,,abc");
  EXPECT_TRUE(bad_hex.url.empty());
  EXPECT_EQ(bad_hex.refresh_at, 5u);
}

TEST(text_map, parse_rules) {
  text_map_t map;
  map.parse("a=1,,b=2,=x,c", ',', '=');
  EXPECT_EQ(map.entries().size(), 2u);
  base::string_t value;
  EXPECT_TRUE(map.get("a", value));
  EXPECT_EQ(value, base::string_t("1"));
  EXPECT_FALSE(map.get("c", value));
  map.parse("a=1,a=2", ',', '=');
  EXPECT_EQ(map.entries().size(), 1u);
  EXPECT_TRUE(map.get("a", value));
  EXPECT_EQ(value, base::string_t("1"));
  EXPECT_EQ(map.to_text(), base::string_t("a=1"));
  map.parse("", ',', '=');
  EXPECT_EQ(map.to_text(), base::string_t());
  map.parse("x:1|y:a:b", '|', ':');
  text_map_t again;
  again.parse(map.to_text(), '|', ':');
  EXPECT_TRUE(again.get("y", value));
  EXPECT_EQ(value, base::string_t("a:b"));
  // Found by fuzzing: a NUL byte in a value cut the map's text there.
  map.parse(base::string_t(base::string_t::native, "c=x=\0t,d=1", 10), ',', '=');
  again.parse(map.to_text(), ',', '=');
  ASSERT_TRUE(again.get("c", value));
  EXPECT_EQ(value, base::string_t(base::string_t::native, "x=\0t", 4));
  EXPECT_TRUE(again.get("d", value));
}

TEST(app_message, record_piece_escapes) {
  EXPECT_EQ(escape_record_piece("plain"), base::string_t("plain"));
  EXPECT_EQ(escape_record_piece("a,b;c%"), base::string_t("a%2cb%3bc%25"));
  EXPECT_EQ(unescape_record_piece("a%2cb%3bc%25"), base::string_t("a,b;c%"));
  EXPECT_EQ(unescape_record_piece("50%"), base::string_t("50%"));
  // Found by fuzzing: an id with NUL and control bytes read from a stored
  // text came back another; control bytes now survive, NUL bytes go.
  const base::string_t odd(base::string_t::utf8, "580\x01\x00`@\x00\x9b", 9);
  app_message_t m;
  m.id = odd;
  m.refresh_at = 1;
  const app_message_t back = app_message_t::from_text(m.to_text());
  EXPECT_EQ(back.id, base::string_t(base::string_t::utf8, "580\x01`@\x9b", 7));
  EXPECT_EQ(app_message_t::from_text(back.to_text()).id, back.id);
}

}  // namespace
}  // namespace app
