/*
 * Tests the forwarding layer through a provider, over a real settings file in a temporary
 * directory and with a listener on its keys. One test leaves the sink out; the other installs one
 * that records what it accepts, then rewrites the file and reloads to show that the file has the
 * last word.
 */
#include "config/store/forwarded_layer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"
#include "config/store/file_layer.h"

namespace config {
namespace {

using config_test::read_text;
using config_test::str;
using config_test::text;
using config_test::write_text;

class forwarded_layer_test : public ::testing::Test {
 protected:
  void SetUp() override {
    write_text(path(), "tq.a=file\ntq.b=kept\n");
    auto layer = std::make_unique<config_forwarded_layer_t>(
        std::make_unique<config_file_layer_t>(text(path()), true));
    // Taken before the move below hands the layer to the provider; the tests need it to call
    // set_sink.
    layer_ = layer.get();
    store_.add_layer(config_location_system, std::move(layer));
    store_.add_listener("tq.*", &counter_.callback);
  }
  void TearDown() override {
    // counter_ is declared after store_ and so is destroyed before it; the listener has to be gone
    // by then.
    store_.remove_listener(&counter_.callback);
    config_test::forget_file_mutex(path());
  }
  std::string path() const { return dir_ / "system.conf"; }
  std::string value(const char* key) {
    base::string_t found;
    // The marker tells a key without a value from one whose value is empty.
    return store_.get(key, found) ? str(found) : std::string("(none)");
  }

  struct change_t {
    std::string key, value;
    bool removed;
    bool operator==(const change_t&) const = default;
  };
  config_test::temp_dir_t dir_;
  config_provider_t store_;
  config_forwarded_layer_t* layer_ = nullptr;
  config_test::counter_t counter_;
  std::vector<change_t> sent_;
};

TEST_F(forwarded_layer_test, without_a_sink_writes_are_refused_and_the_file_is_untouched) {
  EXPECT_TRUE(layer_->is_read_only());
  EXPECT_FALSE(store_.set(config_location_system, "tq.a", "new"));
  EXPECT_FALSE(store_.remove("tq.b"));
  EXPECT_EQ(value("tq.a"), "file");
  EXPECT_EQ(value("tq.b"), "kept");
  EXPECT_EQ(counter_.calls, 0);
}

TEST_F(forwarded_layer_test, writes_go_to_the_sink_and_show_until_the_file_is_read_again) {
  bool accept = true;
  // `accept` is captured by reference, so clearing it later makes the installed sink refuse.
  layer_->set_sink([&](const base::string_t& key, const base::string_t& value, bool removed) {
    if (!accept) return false;
    sent_.push_back({str(key), str(value), removed});
    return true;
  });
  EXPECT_FALSE(layer_->is_read_only());
  EXPECT_TRUE(store_.set(config_location_system, "tq.a", "new"));
  EXPECT_TRUE(store_.set(config_location_system, "tq.a", "new"));  // unchanged: not sent
  EXPECT_TRUE(store_.remove("tq.b"));
  EXPECT_FALSE(store_.remove("tq.missing"));
  // config_key_is_secret holds for this key, so it must not reach the sink; the comparison of
  // sent_ below confirms that.
  EXPECT_FALSE(store_.set(config_location_system, "tq.tqnet.pkey", "secret"));
  accept = false;
  EXPECT_FALSE(store_.set(config_location_system, "tq.c", "refused"));
  EXPECT_EQ(sent_, (std::vector<change_t>{{"tq.a", "new", false}, {"tq.b", "", true}}));
  EXPECT_EQ(value("tq.a"), "new");
  EXPECT_EQ(value("tq.b"), "(none)");
  EXPECT_EQ(value("tq.c"), "(none)");
  // Only tq.a is left: tq.b is hidden by its removal marker, and the refused tq.c was never
  // recorded.
  EXPECT_EQ(store_.list_keys("tq.").size(), 1u);
  // The file was never written from here.
  EXPECT_EQ(read_text(path()), "tq.a=file\ntq.b=kept\n");

  // Someone else wrote one change: the reload shows what the file holds.
  write_text(path(), "tq.a=new\ntq.b=kept\n");
  // The writes above may have called the listener too, so the reload is measured from here.
  const int before = counter_.calls;
  ASSERT_TRUE(store_.reload(config_location_system));
  EXPECT_EQ(value("tq.a"), "new");
  EXPECT_EQ(value("tq.b"), "kept");
  EXPECT_GT(counter_.calls, before);
}

}  // namespace
}  // namespace config
