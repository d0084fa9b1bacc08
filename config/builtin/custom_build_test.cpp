#include "config/builtin/custom_build.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/strings/key_prefix.h"
#include "config/store/key_check.h"

namespace {

// Plain custom-build blocks in the layout the parser reads.
class block_t {
 public:
  explicit block_t(uint32_t format = 0) { u32(format); }
  block_t& count(uint32_t n) { return u32(n); }
  block_t& section(const std::string& name, const std::string& value) {
    u32(static_cast<uint32_t>(name.size()));
    bytes(name);
    u32(static_cast<uint32_t>(value.size()));
    return bytes(value);
  }
  block_t& u32(uint32_t v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    data_.insert(data_.end(), p, p + 4);
    return *this;
  }
  block_t& bytes(const std::string& s) {
    data_.insert(data_.end(), s.begin(), s.end());
    return *this;
  }
  const std::vector<uint8_t>& data() const { return data_; }

 private:
  std::vector<uint8_t> data_;
};

std::string text_of(const app::custom_section_t* section) {
  return section ? std::string(section->text()) : std::string("<none>");
}

// Every test leaves the process as the standard build.
class custom_build_test : public ::testing::Test {
 protected:
  void TearDown() override { app::load_custom_build(nullptr, 0); }
};

TEST_F(custom_build_test, standard_build_uses_tq_and_korvane) {
  app::load_custom_build(nullptr, 0);
  EXPECT_STREQ(base::key_prefix(), "tq");
  EXPECT_STREQ(base::product_name(), "korvane");
  EXPECT_FALSE(app::custom_settings_block::present());
  EXPECT_EQ(app::custom_settings_block::find("custom_prefix"), nullptr);
  EXPECT_TRUE(app::custom_client_id().empty());
  EXPECT_TRUE(app::client_source().empty());
}

TEST_F(custom_build_test, custom_prefix_sets_key_prefix_and_product_word) {
  block_t block;
  block.count(1).section("custom_prefix", "xy");
  app::load_custom_build(block.data().data(), block.data().size());
  EXPECT_STREQ(base::key_prefix(), "xy");
  EXPECT_STREQ(base::product_name(), "korvane_xy");
  EXPECT_TRUE(app::custom_settings_block::present());
  // Keys of this build begin with "xy.".
  EXPECT_TRUE(config::config_key_is_valid("xy.ui.lang", base::key_prefix()));
  EXPECT_FALSE(config::config_key_is_valid("tq.ui.lang", base::key_prefix()));
}

TEST_F(custom_build_test, stored_terminator_is_not_part_of_the_prefix) {
  block_t block;
  block.count(1).section("custom_prefix", std::string("ab\0", 3));
  app::load_custom_build(block.data().data(), block.data().size());
  EXPECT_STREQ(base::key_prefix(), "ab");
}

TEST_F(custom_build_test, prefix_that_cannot_name_files_is_ignored) {
  for (const char* bad : {"../x", "a/b", "Xy", "a.b", "a b"}) {
    block_t block;
    block.count(1).section("custom_prefix", bad);
    app::load_custom_build(block.data().data(), block.data().size());
    EXPECT_STREQ(base::key_prefix(), "tq") << bad;
    EXPECT_STREQ(base::product_name(), "korvane") << bad;
  }
}

TEST(key_prefix_test, product_word_is_cut_to_31_characters) {
  const std::string forty(40, 'p');
  base::set_key_prefix(forty.c_str());
  EXPECT_STREQ(base::key_prefix(), forty.c_str());
  EXPECT_EQ(std::string(base::product_name()), ("korvane_" + forty).substr(0, 31));
  // "tq" itself, like no prefix, gives the plain product word.
  base::set_key_prefix("tq");
  EXPECT_STREQ(base::product_name(), "korvane");
  base::set_key_prefix(nullptr);
  EXPECT_STREQ(base::key_prefix(), "tq");
}

TEST(custom_section_list_test, later_section_of_a_name_wins) {
  block_t block;
  block.count(3)
      .section("custom_overrides", "first")
      .section("custom_logo", "png")
      .section("custom_overrides", "second");
  app::custom_section_list_t list;
  list.parse(block.data().data(), block.data().size());
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(text_of(list.find("custom_overrides")), "second");
  EXPECT_EQ(text_of(list.find("custom_logo")), "png");
  EXPECT_EQ(list.find("custom"), nullptr);
  EXPECT_EQ(list.find(nullptr), nullptr);
}

TEST(custom_section_list_test, value_points_into_the_block) {
  block_t block;
  block.count(1).section("custom_defaults", "tq.a=1\n");
  app::custom_section_list_t list;
  list.parse(block.data().data(), block.data().size());
  const app::custom_section_t* s = list.find("custom_defaults");
  ASSERT_NE(s, nullptr);
  EXPECT_GE(s->value, block.data().data());
  EXPECT_LE(s->value + s->length, block.data().data() + block.data().size());
}

TEST(custom_section_list_test, truncated_and_malformed_blocks) {
  struct case_t {
    const char* what;
    std::vector<uint8_t> bytes;
    size_t sections;
  };
  const block_t good = block_t().count(2).section("a", "1").section("b", "22");
  std::vector<uint8_t> value_cut = good.data();
  value_cut.pop_back();  // the last value runs past the end
  std::vector<uint8_t> name_cut = block_t().count(2).section("a", "1").u32(5).bytes("ab").data();
  std::vector<uint8_t> length_cut = block_t().count(2).section("a", "1").bytes("\x01\x00").data();
  const case_t cases[] = {
      {"whole block", good.data(), 2},
      {"value past the end", value_cut, 1},
      {"name past the end", name_cut, 1},
      {"length field cut", length_cut, 1},
      {"count larger than the sections", block_t().count(0xFFFFFFFFu).section("a", "1").data(), 1},
      {"format 1", block_t(1).count(1).section("a", "1").data(), 0},
      {"only a format", block_t().data(), 0},
      {"three bytes", {0, 0, 0}, 0},
      {"empty", {}, 0},
  };
  for (const case_t& c : cases) {
    // A copy of exactly the block's size, so a read past it is caught.
    std::vector<uint8_t> exact(c.bytes);
    app::custom_section_list_t list;
    list.parse(exact.empty() ? nullptr : exact.data(), exact.size());
    EXPECT_EQ(list.size(), c.sections) << c.what;
    EXPECT_EQ(list.present(), c.sections > 0) << c.what;
  }
}

TEST(custom_section_list_test, huge_lengths_do_not_wrap) {
  // A name length near 2^32 must not wrap the offset back into the block.
  const block_t block = block_t().count(1).u32(0xFFFFFFFCu).bytes("abcdefgh");
  app::custom_section_list_t list;
  list.parse(block.data().data(), block.data().size());
  EXPECT_EQ(list.size(), 0u);
}

TEST(custom_client_values_test, reads_client_id_and_source) {
  const app::custom_client_values_t v = app::parse_custom_client_values(
      "  tq.custom_client_id  =  abc\\\"d  \r\n"
      "no equals sign\n"
      "\n"
      "tq.client_source=first\n"
      "tq.other=1\n"
      "tq.client_source = second\n");
  EXPECT_EQ(std::string(v.client_id.c_str()), "abc\"d");
  EXPECT_EQ(std::string(v.client_source.c_str()), "second");
}

TEST_F(custom_build_test, client_values_come_from_the_last_overrides_section) {
  block_t block;
  block.count(2)
      .section("custom_overrides", "tq.custom_client_id=old\n")
      .section("custom_overrides", "tq.custom_client_id=new\ntq.client_source=web\n");
  app::load_custom_build(block.data().data(), block.data().size());
  EXPECT_EQ(std::string(app::custom_client_id().c_str()), "new");
  EXPECT_EQ(std::string(app::client_source().c_str()), "web");
  EXPECT_STREQ(base::key_prefix(), "tq");
}

}  // namespace
