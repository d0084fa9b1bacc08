#include "config/store/config_item.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/store/config_blob_store.h"
#include "config/store/config_map_item.h"
#include "config/store/config_test_util.h"
#include "config/store/file_layer.h"
#include "config/store/text_layer.h"

namespace config {

namespace {

using config_test::read_text;
using config_test::str;
using config_test::text;

// Built-in defaults at 1, an in-memory writable layer at 7, forced values at 12.
using config_test::memory_layer_t;

class item_test : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string defaults =
        "tq.flag=false\ntq.count=0\ntq.big=0\ntq.port=0\ntq.name=\ntq.color=#fb4137\n"
        "tq.map=\ntq.blob=\ntq.forced=1\n";
    provider_.add_layer(1, std::make_unique<config_text_layer_t>(
                               defaults.data(), static_cast<uint32_t>(defaults.size())));
    provider_.add_layer(7, std::make_unique<memory_layer_t>());
    const std::string overrides = "tq.forced=2\n";
    provider_.add_layer(12, std::make_unique<config_text_layer_t>(
                                overrides.data(), static_cast<uint32_t>(overrides.size())));
  }
  void put(const char* key, const char* value) { ASSERT_TRUE(provider_.set(7, key, value)); }
  std::string stored(const char* key) {
    base::string_t value;
    provider_.get_at(7, key, value);
    return str(value);
  }

  config_provider_t provider_;
};

template <class T>
struct read_case_t {
  const char* text;
  bool ok;
  T value;
};

template <class T>
void check_reads(item_test* test, config_provider_t& provider, const char* key,
                 const char* type_name, const std::vector<read_case_t<T>>& cases) {
  config_item_t<T> item(&provider, 7, key);
  for (const read_case_t<T>& c : cases) {
    ASSERT_TRUE(provider.set(7, key, c.text));
    if (c.ok) {
      EXPECT_EQ(item.get(), c.value) << c.text;
      continue;
    }
    T before = item.value();
    try {
      item.get();
      ADD_FAILURE() << "no exception for " << c.text;
    } catch (const base::strconv_exception_t& error) {
      EXPECT_EQ(std::string(error.what()),
                std::string("String conversion error: \"") + c.text + "\" -> " + type_name);
    }
    EXPECT_EQ(item.value(), before) << c.text;
  }
  (void)test;
}

// The conversions themselves are tested with base/text_number.h; here each
// type's item reads through the right one and keeps its value on a refusal.
TEST_F(item_test, bool_reads) {
  check_reads<bool>(this, provider_, "tq.flag", "bool",
                    {{"true", true, true},
                     {"t", true, true},
                     {"1", true, true},
                     {"false", true, false},
                     {"f", true, false},
                     {"0", true, false},
                     {"2", false, false},
                     {"yes", false, false},
                     {"", false, false}});
}

// Outside an item the same texts count; the fallback answers for a missing
// key, another text and a missing provider.
TEST_F(item_test, bool_setting_reads_the_item_texts_else_the_fallback) {
  struct case_t {
    const char* text;
    bool on_fallback_false;
    bool on_fallback_true;
  };
  for (const case_t& c :
       {case_t{"true", true, true}, case_t{"t", true, true}, case_t{"1", true, true},
        case_t{"false", false, false}, case_t{"f", false, false}, case_t{"0", false, false},
        case_t{"2", false, true}, case_t{"yes", false, true}, case_t{"", false, true}}) {
    put("tq.flag", c.text);
    EXPECT_EQ(read_bool_setting(&provider_, "tq.flag", false), c.on_fallback_false) << c.text;
    EXPECT_EQ(read_bool_setting(&provider_, "tq.flag", true), c.on_fallback_true) << c.text;
  }
  EXPECT_TRUE(read_bool_setting(&provider_, "tq.nowhere", true));
  EXPECT_FALSE(read_bool_setting(&provider_, "tq.nowhere", false));
  EXPECT_TRUE(read_bool_setting(nullptr, "tq.flag", true));
  bool forced = false;
  EXPECT_TRUE(read_bool_setting(&provider_, "tq.forced", true, &forced));  // "2": the fallback
  EXPECT_TRUE(forced);
}

TEST_F(item_test, unsigned_reads) {
  check_reads<uint32_t>(this, provider_, "tq.count", "uint32_t",
                        {{"#ff", true, 255}, {"12abc", false, 0}});
  check_reads<uint16_t>(this, provider_, "tq.port", "uint16_t",
                        {{"65535", true, 65535}, {"65536", false, 0}});
  check_reads<uint64_t>(this, provider_, "tq.big", "uint64_t",
                        {{"000", true, 0}, {"12abc", true, 12}, {"", false, 0}, {"-1", false, 0}});
}

TEST_F(item_test, colour_reads_and_writes) {
  config_item_t<base::color_t> item(&provider_, 7, "tq.color");
  EXPECT_EQ(item.get(), base::color_t(0xfb, 0x41, 0x37, 0xff));
  put("tq.color", "#EF443B80");
  EXPECT_EQ(item.get(), base::color_t(0xef, 0x44, 0x3b, 0x80));
  item.set(base::color_t(1, 0xab, 0x20, 0x0c));
  EXPECT_EQ(stored("tq.color"), "#01AB200C");
  put("tq.color", "#12345");
  EXPECT_THROW(item.get(), base::strconv_exception_t);
}

TEST_F(item_test, writes_use_the_fixed_text_forms) {
  config_item_t<bool> flag(&provider_, 7, "tq.flag");
  config_item_t<uint32_t> count(&provider_, 7, "tq.count");
  config_item_t<uint64_t> big(&provider_, 7, "tq.big");
  config_item_t<base::string_t> name(&provider_, 7, "tq.name");
  flag.set(true);
  count.set(4000000000u);
  big.set(12345678901234ull);
  name.set("a b");
  EXPECT_EQ(stored("tq.flag"), "true");
  EXPECT_EQ(stored("tq.count"), "4000000000");
  EXPECT_EQ(stored("tq.big"), "12345678901234");
  EXPECT_EQ(stored("tq.name"), "a b");
  flag.set(false);
  EXPECT_EQ(stored("tq.flag"), "false");
  EXPECT_EQ(name.get(), base::string_t("a b"));
}

TEST_F(item_test, result_items_write_category_and_code) {
  // "tq.tqnet.relay.fatal_result" is such an item: "0.0" by default.
  config_item_t<result_t> item(&provider_, 7, "tq.result");
  EXPECT_EQ(item.value(), result_t());
  item.set(result_t::from_tqnet_code(tqnet_not_found));
  EXPECT_EQ(stored("tq.result"), "1.23");
  EXPECT_EQ(item.get(), result_t::from_tqnet_code(tqnet_not_found));
  item.set(result_t::from_category_code(-1, 7));
  EXPECT_EQ(stored("tq.result"), "4294967295.7");
  EXPECT_EQ(item.get(), result_t::from_category_code(-1, 7));
  for (const char* bad : {"", "1", "1.", ".2", "1.2x", "a.b"}) {
    put("tq.result", bad);
    try {
      item.get();
      ADD_FAILURE() << "no exception for " << bad;
    } catch (const base::strconv_exception_t& error) {
      EXPECT_EQ(std::string(error.what()),
                std::string("String conversion error: \"") + bad + "\" -> result_t");
    }
    EXPECT_EQ(item.value(), result_t::from_category_code(-1, 7)) << bad;
  }
}

TEST_F(item_test, refused_write_keeps_the_given_value) {
  config_item_t<uint32_t> nowhere(&provider_, 0, "tq.count");
  nowhere.set(9);
  EXPECT_EQ(nowhere.value(), 9u);
  EXPECT_EQ(nowhere.get(), 0u);
}

TEST_F(item_test, forced_flag_follows_the_answering_location) {
  config_item_t<uint32_t> item(&provider_, 7, "tq.forced");
  EXPECT_FALSE(item.forced());
  bool forced = false;
  EXPECT_EQ(item.get(config_location_any, &forced), 2u);
  EXPECT_TRUE(forced);
  EXPECT_EQ(item.get(1, &forced), 1u);
  EXPECT_FALSE(forced);
  EXPECT_FALSE(item.forced());
}

TEST_F(item_test, callback_runs_on_change_until_the_item_is_gone) {
  int calls = 0;
  uint32_t seen = 0;
  std::unique_ptr<config_item_t<uint32_t>> item;
  item =
      std::make_unique<config_item_t<uint32_t>>(&provider_, 7, "tq.count", config_callback_t([&] {
        ++calls;
        seen = item->get();
      }));
  item->set(5);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, 5u);
  item->set(5);
  EXPECT_EQ(calls, 1);
  put("tq.flag", "true");
  EXPECT_EQ(calls, 1);
  item.reset();
  put("tq.count", "6");  // a destroyed item must not be called
  EXPECT_EQ(calls, 1);
}

TEST_F(item_test, empty_callback_is_registered_and_never_called) {
  config_item_t<uint32_t> item(&provider_, 7, "tq.count", config_callback_t());
  item.set(3);
  EXPECT_EQ(item.get(), 3u);
}

using item_death_test = item_test;

TEST_F(item_death_test, key_without_any_value_ends_the_process) {
  config_item_t<uint32_t> item(&provider_, 7, "tq.no_default");
  EXPECT_DEATH(item.get(), "tq.no_default");
}

TEST_F(item_test, plain_map_keeps_well_formed_pairs_in_text_order) {
  put("tq.map", "a:1;b:2;;c;:x;a:3;u:http://h:80/p");
  config_map_item_t map(&provider_, 7, "tq.map", config_callback_t(), false);
  ASSERT_EQ(map.size(), 3u);
  std::vector<std::string> flat;
  for (const config_pair_t& pair : map.entries())
    flat.push_back(str(pair.name) + "=" + str(pair.value));
  EXPECT_EQ(flat, (std::vector<std::string>{"a=3", "b=2", "u=http://h:80/p"}));
  map.store();
  EXPECT_EQ(stored("tq.map"), "a:3;b:2;u:http://h:80/p");
}

TEST_F(item_test, map_operations_write_the_text_back) {
  put("tq.map", "a:1;b:2");
  config_map_item_t map(&provider_, 7, "tq.map", config_callback_t(), false);
  map.set("c", "3");
  map.set("a", "9");
  EXPECT_EQ(stored("tq.map"), "a:9;b:2;c:3");
  base::string_t value;
  EXPECT_TRUE(map.get("b", value));
  EXPECT_EQ(str(value), "2");
  EXPECT_FALSE(map.get("zz", value));

  put("tq.map", "a:9;b:2;c:3;x:y");  // text rewritten elsewhere: refreshed first
  EXPECT_FALSE(map.erase("absent"));
  EXPECT_EQ(stored("tq.map"), "a:9;b:2;c:3;x:y");
  EXPECT_TRUE(map.take("b", value));
  EXPECT_EQ(str(value), "2");
  EXPECT_EQ(stored("tq.map"), "a:9;c:3;x:y");
  map.clear();
  EXPECT_EQ(stored("tq.map"), "");
  EXPECT_EQ(map.size(), 0u);
}

TEST_F(item_test, hex_map_stores_the_bytes_and_a_zero_byte) {
  config_map_item_t map(&provider_, 7, "tq.blob", config_callback_t(), true);
  map.set("a", "1");
  EXPECT_EQ(stored("tq.blob"), "613a3100");
  config_map_item_t again(&provider_, 7, "tq.blob", config_callback_t(), true);
  base::string_t value;
  EXPECT_TRUE(again.get("a", value));
  EXPECT_EQ(str(value), "1");
}

TEST(map_item, token_check) {
  struct token_case_t {
    const char* text;
    bool valid;
  };
  for (const token_case_t& c :
       {token_case_t{"", true}, token_case_t{"abc", true}, token_case_t{"a:b", false},
        token_case_t{"a;b", false}, token_case_t{":", false}}) {
    EXPECT_EQ(config_map_item_t::is_valid_token(c.text), c.valid) << c.text;
  }
}

TEST_F(item_test, blob_store_round_trips_hex) {
  config_blob_store_t store(&provider_);
  EXPECT_EQ(store.location(), 0);
  EXPECT_EQ(store.option(), 1u);
  EXPECT_EQ(store.plain(), 0u);
  store.set_location(7);
  const uint8_t bytes[] = {0x00, 0xab, 0xff};
  EXPECT_TRUE(store.write("tq.blob", base::auto_blob_t(bytes, 3)));
  EXPECT_EQ(stored("tq.blob"), "00abff");
  base::auto_blob_t back = store.read("tq.blob");
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back, base::auto_blob_t(bytes, 3));
  EXPECT_TRUE(store.write("tq.blob", base::auto_blob_t()));
  EXPECT_EQ(stored("tq.blob"), "");
  EXPECT_FALSE(store.read("tq.blob").is_valid());
  EXPECT_FALSE(store.read("tq.missing").is_valid());
}

}  // namespace

}  // namespace config
