#include "config/i18n/country_list.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "base/error/exception.h"
#include "base/i18n/translation_table.h"

namespace {

using app::country_list_t;

// The application object's texts over a translation table and a bundle.
class fake_texts_t : public app::i_ui_texts_t {
 public:
  fake_texts_t(const char* language, std::unique_ptr<platform::i_string_bundle_t> bundle)
      : language_(language), table_("", "", std::move(bundle)) {}
  base::string_t translate(const char* key) override { return table_.translate(key); }
  base::url_t link(const char*) override { return base::url_t(); }
  const base::string_t& language() const override { return language_; }

 private:
  base::string_t language_;
  base::translation_table_t table_;
};

class map_bundle_t : public platform::i_string_bundle_t {
 public:
  explicit map_bundle_t(std::map<std::string, std::string> texts) : texts_(std::move(texts)) {}
  std::string localized_string(const std::string& key) const override {
    auto found = texts_.find(key);
    return found != texts_.end() ? found->second : key;
  }

 private:
  std::map<std::string, std::string> texts_;
};

std::string code_at(const country_list_t& list, uint32_t i) { return list.at(i).code.c_str(); }
std::string name_at(const country_list_t& list, uint32_t i) { return list.at(i).name.c_str(); }

// The German names of a few countries, enough to change the order.
std::unique_ptr<platform::i_string_bundle_t> german() {
  return std::make_unique<map_bundle_t>(
      std::map<std::string, std::string>{{"tq.country.de", "Deutschland"},
                                         {"tq.country.at", "Oesterreich"},
                                         {"tq.country.ch", "Schweiz"},
                                         {"tq.country.af", "Afghanistan"}});
}

bool sorted_by_collation(const country_list_t& list) {
  for (uint32_t i = 1; i < list.count(); ++i) {
    if (list.at(i - 1).name.compare(list.at(i).name, 1) > 0) return false;
  }
  return true;
}

TEST(country_list, holds_every_code_once) {
  fake_texts_t texts("en", nullptr);
  country_list_t list = app::build_country_list(texts);
  ASSERT_EQ(list.count(), 249u);
  EXPECT_EQ(list.capacity(), 320u);
  std::set<std::string> codes;
  for (const app::country_t& country : list) {
    std::string code = country.code.c_str();
    EXPECT_TRUE(code.size() == 2 && std::isupper(code[0]) && std::isupper(code[1])) << code;
    codes.insert(code);
    std::string key = "tq.country." + std::string{char(code[0] + 32), char(code[1] + 32)};
    EXPECT_EQ(std::string(country.name.c_str()), key);
  }
  EXPECT_EQ(codes.size(), 249u);
  try {
    list.at(249);
    FAIL() << "no exception";
  } catch (const base::invalid_argument_exception_t& error) {
    EXPECT_NE(std::string(error.what()).find("index"), std::string::npos) << error.what();
  }
}

TEST(country_list, english_keeps_the_builtin_order) {
  for (const char* language : {"en", "en-gb", "en-us"}) {
    fake_texts_t texts(language, german());
    country_list_t list = app::build_country_list(texts);
    EXPECT_EQ(code_at(list, 0), "AF") << language;
    EXPECT_EQ(code_at(list, 1), "AX") << language;
    EXPECT_EQ(code_at(list, 2), "AL") << language;
    EXPECT_EQ(code_at(list, 4), "AS") << language;
    EXPECT_EQ(code_at(list, 5), "AD") << language;
    EXPECT_EQ(code_at(list, 6), "AO") << language;
    EXPECT_EQ(code_at(list, 248), "ZW") << language;
    for (uint32_t i = 0; i < list.count(); ++i) {
      ASSERT_EQ(code_at(list, i), app::builtin_country_codes()[i]) << language << i;
    }
  }
}

TEST(country_list, other_languages_sort_by_name) {
  for (const char* language : {"de", "fr", "", "pt-br"}) {
    fake_texts_t texts(language, german());
    country_list_t list = app::build_country_list(texts);
    ASSERT_EQ(list.count(), 249u);
    EXPECT_TRUE(sorted_by_collation(list)) << language;
    // Names travel with their codes.
    for (const app::country_t& country : list) {
      if (std::string(country.code.c_str()) == "DE") {
        EXPECT_EQ(std::string(country.name.c_str()), "Deutschland");
      }
    }
    // The translated names sort before the bare keys ("tq.country...").
    EXPECT_EQ(code_at(list, 0), "AF") << language;
    EXPECT_EQ(code_at(list, 1), "DE") << language;
    EXPECT_EQ(code_at(list, 2), "AT") << language;
    EXPECT_EQ(code_at(list, 3), "CH") << language;
  }
}

TEST(country_list, without_names_the_keys_order_the_list) {
  fake_texts_t texts("de", nullptr);
  country_list_t list = app::build_country_list(texts);
  EXPECT_EQ(name_at(list, 0), "tq.country.ad");
  EXPECT_EQ(name_at(list, 248), "tq.country.zw");
  EXPECT_TRUE(sorted_by_collation(list));
}

TEST(country_list, shipped_english_table_names_every_country) {
  const std::string strings = KORVANE_RESOURCES_DIR "/strings";
  fake_texts_t texts("fr", std::make_unique<platform::bundle_strings_t>(strings, "fr"));
  country_list_t list = app::build_country_list(texts);
  ASSERT_EQ(list.count(), 249u);
  for (const app::country_t& country : list) {
    EXPECT_EQ(std::string(country.name.c_str()).find("tq.country."), std::string::npos)
        << country.code.c_str();
  }
  EXPECT_TRUE(sorted_by_collation(list));
  EXPECT_EQ(name_at(list, 0), "Afghanistan");
}

}  // namespace
