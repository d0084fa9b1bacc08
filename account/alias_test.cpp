#include "account/alias.h"

#include <gtest/gtest.h>

#include <string>

#include "config/i18n/translation_source.h"

namespace account {
namespace {

TEST(alias, validation_over_suffix_length_and_characters) {
  struct case_t {
    std::string alias;
    std::uint32_t check;
  };
  const std::string n25(25, 'a');
  const case_t cases[] = {
      {"abc", alias_valid},
      {"abc@tq", alias_valid},
      {"a c", alias_invalid_character},
      {"a c@tq", alias_invalid_character},
      // Only the last suffix goes; the first one's '@' is not allowed.
      {"abc@tq@tq", alias_invalid_character},
      {n25, alias_valid},
      {n25 + "@tq", alias_valid},
      {n25 + "a", alias_too_long},
      // The length is checked first.
      {n25 + " ", alias_too_long},
      {n25 + "a@tq", alias_too_long},
      {"@tq", alias_valid},
      {"", alias_valid},
      {"tq", alias_valid},
      {"@t", alias_invalid_character},
      {"A-1._", alias_valid},
      {"A-1._+", alias_invalid_character},
      {"caf\xc3\xa9", alias_invalid_character},
      {"abc@TQ", alias_invalid_character},
      {std::string("ab\0c", 4), alias_invalid_character},
  };
  for (const case_t& c : cases)
    EXPECT_EQ(validate_alias(base::string_t(base::string_t::utf8, c.alias.data(),
                                            static_cast<std::int64_t>(c.alias.size()))),
              c.check)
        << c.alias;
}

class texts_t : public app::i_ui_texts_t {
 public:
  base::string_t translate(const char* key) override {
    return std::string(key) == "tq.alias.too_long" ? "Too long." : key;
  }
  base::url_t link(const char*) override { return base::url_t(); }
  const base::string_t& language() const override { return language_; }

 private:
  base::string_t language_ = "en";
};

TEST(alias, error_texts_by_check) {
  texts_t texts;
  EXPECT_STREQ(alias_error_text(alias_too_long, texts).c_str(), "Too long.");
  // Without a translation the key itself.
  EXPECT_STREQ(alias_error_text(alias_invalid_character, texts).c_str(), "tq.alias.invalid");
  EXPECT_STREQ(alias_error_text(alias_valid, texts).c_str(), "");
  EXPECT_STREQ(alias_error_text(7, texts).c_str(), "");
}

}  // namespace
}  // namespace account
