/*
 * Checks the stored texts from both sides: tables of hand-written input go through the parsers,
 * and texts made by the writers are read back. Lambdas stand in for the image files, recording
 * calls or throwing, so no test touches the disk. The warning counts matter as much as the
 * results, since they tell a skipped empty piece from a rejected one.
 */
#include "app/messages/message_store.h"

#include <gtest/gtest.h>

#include "base/error/exception.h"

namespace app {
namespace {

// Fills in just enough for a record to be written and read back; tests add an image where they
// need one.
app_message_t message(std::uint32_t channel, std::uint32_t type, const char* id) {
  app_message_t m;
  m.channel = channel;
  m.type = type;
  m.id = id;
  m.language = "en";
  m.title = "t";
  m.text = "x";
  m.refresh_at = 77;
  return m;
}

TEST(message_store, channel_states_text_rules) {
  struct case_t {
    const char* text;
    channel_states_t states;
    std::size_t warnings;
  };
  // The number is the count of warnings. In "5,0;x,1;7" the piece "x,1" fails as a number and "7"
  // as a pair, which makes two. "#10" is hexadecimal, hence channel 16, and in ",5,,1," the empty
  // parts vanish and leave the pair 5,1.
  const case_t cases[] = {
      {"", {}, 0},
      {"5,0", {{5, 0}}, 0},
      {"5,0;x,1;7", {{5, 0}}, 2},
      {"5,0;;6,2;", {{5, 0}, {6, 2}}, 0},
      {"5,0;5,1", {{5, 1}}, 0},
      {"#10,2;1,2,3", {{16, 2}}, 1},
      {",5,,1,", {{5, 1}}, 0},
  };
  for (const case_t& c : cases) {
    std::vector<base::string_t> warnings;
    EXPECT_EQ(parse_channel_states(c.text, warnings), c.states) << c.text;
    EXPECT_EQ(warnings.size(), c.warnings) << c.text;
  }
  EXPECT_EQ(channel_states_text({}), base::string_t());
  EXPECT_EQ(channel_states_text({{5, 0}, {104, 2}}), base::string_t("5,0;104,2"));
}

TEST(message_store, version_record) {
  EXPECT_TRUE(check_version_record("version=5"));
  EXPECT_TRUE(check_version_record("version=#5"));
  EXPECT_FALSE(check_version_record("version=4"));
  EXPECT_FALSE(check_version_record("version="));
  // Fails on the prefix, before a number is looked for.
  EXPECT_FALSE(check_version_record("versions=5"));
  EXPECT_FALSE(check_version_record(""));
}

TEST(message_store, stored_list_rules) {
  std::vector<base::string_t> warnings;
  EXPECT_EQ(stored_messages_text("en", {}, nullptr, warnings), base::string_t());

  message_table_t table;
  table[10] = message(10, 0, "a");
  table[0] = message(0, 1, "b");
  table[0].image = base::auto_blob_t("p", 1);
  // Has image bytes but no id, so it is stored without a call to the writer.
  table[1] = message(1, 1, "");
  table[1].image = base::auto_blob_t("q", 1);
  std::vector<std::uint32_t> written;
  const base::string_t text = stored_messages_text(
      "en", table, [&](const app_message_t& m) { written.push_back(m.channel); }, warnings);
  // Only the image with an id is written; the message without one is kept.
  EXPECT_EQ(written, std::vector<std::uint32_t>{0});
  EXPECT_EQ(text.find("version=5;en;"), 0u) << text.c_str();

  // Loading: images of non-text records from their files; a missing file
  // drops that record only.
  auto reader = [](const app_message_t& m) {
    if (m.id.empty()) throw base::exception_t("Could not open image file (x).");
    return base::auto_blob_t("p", 1);
  };
  // Three records go in. Channel 0 gets its image, channel 10 is type 0 and skips the reader, and
  // channel 1 has no id, so the reader throws and two remain.
  stored_messages_t loaded = parse_stored_messages(text, "en", reader, warnings);
  EXPECT_FALSE(loaded.discard);
  ASSERT_EQ(loaded.messages.size(), 2u);
  EXPECT_EQ(loaded.messages[0].image.size(), 1u);
  EXPECT_EQ(loaded.messages[10].title, base::string_t("t"));
  ASSERT_FALSE(warnings.empty());
  EXPECT_EQ(warnings.back(), base::string_t("Could not open image file (x)."));

  struct case_t {
    const char* text;
    bool discard;
    std::size_t count;
  };
  // In the last text both "garbage" and the empty piece are skipped, and the record for channel 10
  // still loads. The empty text is not a discard, unlike "version=5", which lacks its language.
  const case_t cases[] = {
      {"", false, 0},
      {"version=4;en;", true, 0},
      {"version=5;de", true, 0},
      {"version=5;en", false, 0},
      {"version=5", true, 0},
      {"version=5;en;garbage;;10,a,en,0,0,00,00,1,2,3,00,77,0,0,0,0,0,0,,00", false, 1},
  };
  for (const case_t& c : cases) {
    std::vector<base::string_t> w;
    const stored_messages_t s = parse_stored_messages(c.text, "en", reader, w);
    EXPECT_EQ(s.discard, c.discard) << c.text;
    EXPECT_EQ(s.messages.size(), c.count) << c.text;
  }

  // A record whose image cannot be written is left out.
  std::vector<base::string_t> w;
  // Only channel 0 reaches this writer, as channel 10 has no image and channel 1 no id; hence the
  // single warning.
  const base::string_t without = stored_messages_text(
      "en", table,
      [](const app_message_t&) -> void {
        throw base::exception_t("Could not lock image file (y).");
      },
      w);
  EXPECT_EQ(w.size(), 1u);
  // The text now holds channels 1 and 10. Reading drops channel 1 for its missing id, so one is
  // left.
  EXPECT_EQ(parse_stored_messages(without, "en", reader, w).messages.size(), 1u);
}

// A ";" in the list's language, a record's language or its id must not be taken for a separator;
// the null callbacks show that images are optional in both directions.
TEST(message_store, languages_with_separators_survive) {
  message_table_t table;
  table[10] = message(10, 0, "a;b");
  table[10].language = "x;y";
  std::vector<base::string_t> w;
  const base::string_t text = stored_messages_text("x;y", table, nullptr, w);
  const stored_messages_t s = parse_stored_messages(text, "x;y", nullptr, w);
  ASSERT_EQ(s.messages.size(), 1u) << text.c_str();
  EXPECT_EQ(s.messages.at(10).id, base::string_t("a;b"));
}

}  // namespace
}  // namespace app
