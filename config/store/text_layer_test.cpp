#include "config/store/text_layer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "config/store/config_test_util.h"

namespace config {

namespace {

using config_test::as_map;
using config_test::str;

TEST(text_layer, built_from_a_resource_reads_variant_zero) {
  static const char k_first[] = "tq.a=1\n# note\ntq.b=two words\n";
  static const char k_second[] = "tq.a=other\n";
  static const uint32_t k_sizes[] = {sizeof k_first - 1, sizeof k_second - 1};
  static const char* const k_data[] = {k_first, k_second};
  const resource_t resource{2, k_sizes, k_data};
  config_text_layer_t layer(resource);
  config_table_t table;
  EXPECT_EQ(as_map(layer.entries(table)),
            (std::map<std::string, std::string>{{"tq.a", "1"}, {"tq.b", "two words"}}));
  EXPECT_TRUE(layer.is_builtin());
  EXPECT_TRUE(layer.is_read_only());
  EXPECT_FALSE(layer.is_dirty());
}

TEST(text_layer, refuses_set_and_remove_but_takes_assign) {
  const std::string content = "tq.a=1\n";
  config_text_layer_t layer(content.data(), static_cast<uint32_t>(content.size()));
  bool changed = true;
  EXPECT_FALSE(layer.set("tq.a", "2", changed));
  EXPECT_FALSE(changed);
  EXPECT_FALSE(layer.remove("tq.a"));
  EXPECT_TRUE(layer.contains("tq.a"));
  EXPECT_TRUE(layer.assign("tq.a", "3"));
  EXPECT_TRUE(layer.assign("tq.new", "n"));
  base::string_t value;
  ASSERT_TRUE(layer.get("tq.a", value));
  EXPECT_EQ(str(value), "3");
  config_changed_keys_t keys;
  config_presence_t presence;
  EXPECT_TRUE(layer.load(keys, presence));
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(presence.empty());
  EXPECT_FALSE(layer.set_tracked("tq.a", "4", keys, presence, changed));
  EXPECT_FALSE(layer.remove_tracked("tq.a", keys, presence));
  EXPECT_TRUE(keys.empty());
}

TEST(text_layer, empty_or_missing_text_gives_an_empty_layer) {
  config_text_layer_t from_null(nullptr, 0);
  const resource_t no_variants{0, nullptr, nullptr};
  config_text_layer_t from_empty(no_variants);
  EXPECT_EQ(from_null.size(), 0u);
  EXPECT_EQ(from_empty.size(), 0u);
  config_pair_list_t pairs;
  EXPECT_EQ(from_null.list("", pairs), 0u);
}

}  // namespace

}  // namespace config
