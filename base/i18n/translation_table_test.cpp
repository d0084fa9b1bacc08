#include "base/i18n/translation_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/logging/log_test_util.h"

namespace {

using base::string_t;

// Answers from a map, the key itself otherwise, and counts the questions.
class fake_bundle_t : public platform::i_string_bundle_t {
 public:
  explicit fake_bundle_t(std::map<std::string, std::string> texts) : texts_(std::move(texts)) {}
  std::string localized_string(const std::string& key) const override {
    ++asked_;
    auto found = texts_.find(key);
    return found != texts_.end() ? found->second : key;
  }
  mutable std::atomic<int> asked_{0};

 private:
  std::map<std::string, std::string> texts_;
};

std::string value_of(base::translation_table_t& table, const char* key) {
  return table.lookup(key).c_str();
}

TEST(translation_table, line_forms) {
  struct case_t {
    const char* text;
    const char* key;
    const char* value;
  };
  const case_t cases[] = {
      {" a = b ", "a", "b"},
      {"a=b=c", "a", "b=c"},
      {"=x", "", "x"},
      {"a=", "a", ""},
      {"a=one\\ntwo", "a", "one\ntwo"},
      {"a=1\na=2", "a", "1"},
      {"x=0\r\na=crlf\r\n", "a", "crlf"},
      {"x=0\na=lf\n", "a", "lf"},
      {"x=0\ra=cr\r", "a", "cr"},
      {"\t a\t=\tq \\\"x\\\"\t", "a", "q \"x\""},
  };
  for (const case_t& c : cases) {
    base::translation_table_t table(c.text, "");
    EXPECT_EQ(value_of(table, c.key), c.value) << c.text;
  }
}

TEST(translation_table, fallback_adds_only_missing_keys) {
  base::translation_table_t table("a=primary", "a=fallback\nb=fallback");
  EXPECT_EQ(table.count(), 2u);
  EXPECT_EQ(value_of(table, "a"), "primary");
  EXPECT_EQ(value_of(table, "b"), "fallback");
}

TEST(translation_table, misses_ask_the_bundle_once) {
  auto owned = std::make_unique<fake_bundle_t>(
      std::map<std::string, std::string>{{"tq.country.af", "Afghanistan"}});
  fake_bundle_t* bundle = owned.get();
  base::translation_table_t table(base::resource_text(base::builtin_translation_text()),
                                  base::resource_text(base::builtin_translation_text()),
                                  std::move(owned));
  EXPECT_EQ(table.count(), 0u);

  const string_t& first = table.lookup("tq.country.af");
  EXPECT_EQ(std::string(first.c_str()), "Afghanistan");
  EXPECT_EQ(bundle->asked_, 1);
  const string_t& second = table.lookup("tq.country.af");
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(bundle->asked_, 1);

  // A key the bundle lacks is its own text, and is cached like any other.
  EXPECT_EQ(std::string(table.translate("tq.some.missing_key").c_str()), "tq.some.missing_key");
  EXPECT_EQ(std::string(table.translate("tq.some.missing_key").c_str()), "tq.some.missing_key");
  EXPECT_EQ(bundle->asked_, 2);
  EXPECT_EQ(table.count(), 2u);

  // Keys from the text are never asked of the bundle.
  base::translation_table_t parsed(
      "k=v", "", std::make_unique<fake_bundle_t>(std::map<std::string, std::string>{}));
  EXPECT_EQ(value_of(parsed, "k"), "v");
}

TEST(translation_table, without_a_bundle_a_missing_key_is_its_own_text) {
  base::translation_table_t table("", "");
  EXPECT_EQ(value_of(table, "tq.some.missing_key"), "tq.some.missing_key");
}

TEST(translation_table, insert_and_store) {
  base::translation_table_t table("", "");
  EXPECT_TRUE(table.insert("a", "1"));
  EXPECT_FALSE(table.insert("a", "2"));
  EXPECT_EQ(value_of(table, "a"), "1");
  const string_t& stored = table.store("a", "3");
  EXPECT_EQ(std::string(stored.c_str()), "3");
  EXPECT_EQ(&stored, &table.lookup("a"));
  EXPECT_EQ(std::string(table.store("b", "4").c_str()), "4");
  EXPECT_EQ(table.count(), 2u);
}

TEST(translation_table, resource_text_takes_variant_zero) {
  static const char bom_text[] =
      "\xEF\xBB\xBF"
      "a=b";
  const uint32_t size = sizeof(bom_text) - 1;
  const char* data = bom_text;
  const resource_t resource = {1, &size, &data};
  EXPECT_EQ(std::string(base::resource_text(resource).c_str()), "a=b");
  EXPECT_TRUE(base::resource_text(base::builtin_translation_text()).empty());
  const resource_t none = {0, nullptr, nullptr};
  EXPECT_TRUE(base::resource_text(none).empty());
}

TEST(translation_table, concurrent_translations_agree) {
  auto owned = std::make_unique<fake_bundle_t>(std::map<std::string, std::string>{});
  fake_bundle_t* bundle = owned.get();
  base::translation_table_t table("", "", std::move(owned));
  constexpr int threads = 4;
  constexpr int keys = 200;
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int k = 0; k < keys; ++k) {
        std::string key = "tq.key." + std::to_string(k);
        if (std::string(table.translate(key.c_str()).c_str()) != key) ++wrong;
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(table.count(), static_cast<uint32_t>(keys));
  EXPECT_EQ(bundle->asked_, keys);
}

class translation_table_log : public base::test::log_fixture {};

TEST_F(translation_table_log, only_lines_without_equals_are_logged) {
  base::translation_table_t table("\r\n\r\na=1\n\n\rabc\r\nb=2", "");
  EXPECT_EQ(table.count(), 2u);
  std::string log = contents();
  size_t first = log.find("abc");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("abc", first + 1), std::string::npos) << log;
  EXPECT_NE(log.find("error"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

}  // namespace
