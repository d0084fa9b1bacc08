/*
 * Tests both managed layers against a policy source that each test supplies in place of the
 * platform's. Some tests load a single filter layer and look at its entries and reports; others
 * put both modes into a provider over built-in defaults and check precedence, refused writes and
 * listener calls. A policy set by a test takes effect only at the next load or reload, so the
 * order of those calls matters.
 */
#include "config/store/managed_layer.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/builtin/builtin_lists.h"
#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"
#include "config/store/text_layer.h"
#include "platform/managed_prefs.h"

namespace config {

namespace {

using config_test::str;
using config_test::text;
using table_t = std::map<std::string, std::string>;

class managed_layer_test : public ::testing::Test {
 protected:
  // The source is set for the whole process, so one left in place would reach the tests that
  // follow.
  void TearDown() override { platform::set_managed_prefs_source(nullptr); }

  // What the administrator forced (and what the user set, unforced).
  void policy(std::vector<platform::managed_pref_t> prefs) {
    // The list is captured by value because the source is asked at later loads, when the parameter
    // is gone.
    platform::set_managed_prefs_source([prefs](const std::string&) {
      return platform::managed_prefs_t{platform::managed_prefs_status_t::ok, prefs};
    });
  }

  // Uses the built-in key lists, so what these tests see taken or hidden depends on the contents
  // of those lists.
  static std::unique_ptr<config_key_filter_layer_t> make(uint32_t mode) {
    auto layer = std::make_unique<config_key_filter_layer_t>(mode);
    layer->add_hidden_keys(config_hidden_keys().resource());
    layer->add_policy_keys(config_managed_keys().resource());
    return layer;
  }

  // What one load reported.
  struct report_t {
    std::vector<std::string> changed;
    table_t presence;
  };
  // Starts with empty results on every call, so a report holds the findings of one load only. It
  // also expects the load to succeed, even when the policy is unreadable.
  static report_t load(config_layer_t& layer) {
    config_changed_keys_t changed;
    config_presence_t presence;
    EXPECT_TRUE(layer.load(changed, presence));
    report_t report;
    for (const base::string_t& key : changed) report.changed.push_back(str(key));
    report.presence = config_test::as_map(presence);
    return report;
  }

  static table_t entries(config_layer_t& layer) {
    config_table_t table;
    return config_test::as_map(layer.entries(table));
  }

  // The provider with the built-in defaults and both policy layers.
  std::unique_ptr<config_provider_t> provider() {
    auto p = std::make_unique<config_provider_t>();
    // The empty tq.ui.lang gives lookups a value to fall back on when neither policy layer has
    // one.
    const std::string defaults = "tq.ui.lang=\ntq.security.acl_enabled=false\n";
    p->add_layer(1, std::make_unique<config_text_layer_t>(defaults.c_str(),
                                                          static_cast<uint32_t>(defaults.size())));
    p->add_layer(3, make(config_policy_defaults));
    p->add_layer(9, make(config_policy_overrides));
    return p;
  }

  static std::string read(config_provider_t& p, const char* key, bool* forced = nullptr,
                          int32_t* location = nullptr) {
    // A marker that no policy here uses, to tell a key that was not found from an empty value.
    base::string_t value("<missing>");
    p.get(key, value, forced, location);
    return str(value);
  }
};

TEST_F(managed_layer_test, prefixes_choose_the_location) {
  // Both modes offer a value for the same key; the one at location 9 has to win and be reported as
  // forced.
  policy({{"overrides.tq.ui.lang", "de", true}, {"defaults.tq.ui.lang", "fr", true}});
  auto p = provider();
  bool forced = false;
  int32_t location = 0;
  EXPECT_EQ(read(*p, "tq.ui.lang", &forced, &location), "de");
  EXPECT_TRUE(forced);
  EXPECT_EQ(location, 9);

  policy({{"defaults.tq.ui.lang", "fr", true}});
  // The layer at location 9 must drop its old "de" here, or the default at location 3 would stay
  // covered.
  p->reload(13);
  EXPECT_EQ(read(*p, "tq.ui.lang", &forced, &location), "fr");
  EXPECT_FALSE(forced);
  EXPECT_EQ(location, 3);
}

TEST_F(managed_layer_test, bare_key_counts_as_override_only) {
  // Without a prefix the name is skipped in defaults mode, so one policy fills the first layer and
  // leaves the second empty.
  policy({{"tq.security.acl_enabled", "true", true}});
  auto overrides = make(config_policy_overrides);
  auto defaults = make(config_policy_defaults);
  load(*overrides);
  load(*defaults);
  EXPECT_EQ(entries(*overrides), (table_t{{"tq.security.acl_enabled", "true"}}));
  EXPECT_TRUE(entries(*defaults).empty());
}

TEST_F(managed_layer_test, only_forced_and_allowed_names_are_taken) {
  // The "defaults." entry is not stopped by its prefix: in overrides mode it is taken as a bare
  // key, and fails because the allowed list has no such name.
  policy({
      {"overrides.tq.ui.lang", "de", false},       // the user's own, not forced
      {"overrides.tq.tqnet.pwd_hash", "x", true},  // not manageable
      {"overrides.tq.not.a.key", "1", true},       // not a key at all
      {"defaults.tq.image.viewmode", "2", true},   // other mode
      {"overrides.tq.discovery.multicast_port", "50002", true},
  });
  auto layer = make(config_policy_overrides);
  load(*layer);
  EXPECT_EQ(entries(*layer), (table_t{{"tq.discovery.multicast_port", "50002"}}));
}

TEST_F(managed_layer_test, policy_values_use_settings_escapes) {
  // The doubled backslashes put a real backslash and an "n" into the policy value; loading has to
  // turn each such pair into a line feed.
  policy({{"overrides.tq.tqnet.ca_certs", "-----BEGIN-----\\nAAA\\n-----END-----", true}});
  auto layer = make(config_policy_overrides);
  load(*layer);
  base::string_t value;
  ASSERT_TRUE(layer->get("tq.tqnet.ca_certs", value));
  EXPECT_EQ(str(value), "-----BEGIN-----\nAAA\n-----END-----");
}

TEST_F(managed_layer_test, hidden_keys_are_neither_read_nor_listed) {
  policy({{"overrides.tq.tqnet.register.roster_tags", "a;b", true},
          {"overrides.tq.tqnet.register.add_to_namespace", "true", true},
          {"overrides.tq.ui.lang", "de", true}});
  auto layer = make(config_policy_overrides);
  load(*layer);
  base::string_t value;
  EXPECT_FALSE(layer->get("tq.tqnet.register.roster_tags", value));
  EXPECT_FALSE(layer->contains("tq.tqnet.register.add_to_namespace"));
  // The inner layer took them, but no view of the filter shows them.
  EXPECT_TRUE(layer->inner().contains("tq.tqnet.register.roster_tags"));
  EXPECT_EQ(entries(*layer), (table_t{{"tq.ui.lang", "de"}}));
  config_pair_list_t pairs;
  // Both hidden keys begin with this prefix, so a count of 0 shows that listing filters as reading
  // does.
  EXPECT_EQ(layer->list("tq.tqnet.", pairs), 0u);
  EXPECT_TRUE(pairs.empty());
  EXPECT_EQ(layer->list("tq.ui.", pairs), 1u);
}

TEST_F(managed_layer_test, writes_are_refused) {
  policy({{"overrides.tq.ui.lang", "de", true}});
  auto p = provider();
  EXPECT_FALSE(p->set(9, "tq.ui.lang", "en"));
  EXPECT_FALSE(p->set(3, "tq.ui.lang", "en"));
  EXPECT_FALSE(p->remove("tq.ui.lang"));
  EXPECT_EQ(read(*p, "tq.ui.lang"), "de");

  // The cast holds because provider() puts a key filter layer at location 9.
  config_key_filter_layer_t* layer = static_cast<config_key_filter_layer_t*>(p->find_layer(9));
  // Starts as true, so that the refused write is seen to reset it.
  bool changed = true;
  EXPECT_FALSE(layer->set("tq.ui.lang", "en", changed));
  EXPECT_FALSE(changed);
  EXPECT_FALSE(layer->set("tq.tqnet.pwd_hash", "x", changed));
  // The filter does not override assign, so this runs the base class's version and not the policy
  // layer's.
  EXPECT_FALSE(layer->assign("tq.ui.lang", "en"));
  EXPECT_FALSE(layer->remove("tq.ui.lang"));
  EXPECT_TRUE(layer->is_read_only());
  EXPECT_FALSE(layer->is_builtin());
  EXPECT_FALSE(layer->is_dirty());
}

TEST_F(managed_layer_test, reload_reports_changes_and_presence) {
  policy({{"overrides.tq.ui.lang", "de", true}, {"overrides.tq.image.viewmode", "1", true}});
  auto layer = make(config_policy_overrides);
  // Nothing was loaded before, so both keys count as having appeared and neither as changed.
  const report_t first = load(*layer);
  EXPECT_TRUE(first.changed.empty());
  EXPECT_EQ(first.presence, (table_t{{"tq.ui.lang", "de"}, {"tq.image.viewmode", "1"}}));

  policy(
      {{"overrides.tq.ui.lang", "fr", true}, {"overrides.tq.session.limit_incoming", "2", true}});
  // Against the first load, tq.ui.lang went from "de" to "fr", tq.image.viewmode is gone and
  // tq.session.limit_incoming is new.
  const report_t second = load(*layer);
  EXPECT_EQ(second.changed, std::vector<std::string>{"tq.ui.lang"});
  // The vanished key with its old value, the new key with its new one.
  EXPECT_EQ(second.presence,
            (table_t{{"tq.image.viewmode", "1"}, {"tq.session.limit_incoming", "2"}}));

  // The policy is the same as at the second load, whose table is now the snapshot, so there is
  // nothing to report.
  const report_t third = load(*layer);
  EXPECT_TRUE(third.changed.empty());
  EXPECT_TRUE(third.presence.empty());
}

TEST_F(managed_layer_test, listeners_hear_of_a_changed_policy) {
  policy({{"overrides.tq.ui.lang", "de", true}});
  auto p = provider();
  int calls = 0;
  config_callback_t callback([&calls] { ++calls; });
  p->add_listener("tq.ui.lang", &callback);
  policy({{"overrides.tq.ui.lang", "fr", true}});
  p->reload(9);
  EXPECT_EQ(calls, 1);
  // Gone from the policy, and the default below differs: a change.
  policy({});
  p->reload(9);
  EXPECT_EQ(calls, 2);
  // With both policy layers empty, the built-in default at location 1 shows through.
  EXPECT_EQ(read(*p, "tq.ui.lang"), "");
  // The provider holds the address of a local that is declared after it and so destroyed first; it
  // has to be unregistered before the test ends.
  p->remove_listener(&callback);
}

TEST_F(managed_layer_test, allowed_keys_record_rules) {
  config_policy_layer_t layer(config_policy_overrides);
  // Mixes CR LF, a lone LF and a lone CR as line ends, with spaces and a tab around keys. Trimming
  // and skipping leave tq.a, tq.b and tq.c.
  const builtin_text_t record("\r\n  tq.a  \r\n# tq.comment\n\n\ttq.b\rtq.c\n", "tq");
  layer.add_allowed_keys(record.resource());
  EXPECT_EQ(layer.allowed_key_count(), 3u);
  // Bare names count in overrides mode, so all four get as far as the allowed list, and there
  // tq.comment is turned away.
  policy(
      {{"tq.a", "1", true}, {"tq.b", "2", true}, {"tq.c", "3", true}, {"tq.comment", "4", true}});
  load(layer);
  EXPECT_EQ(entries(layer), (table_t{{"tq.a", "1"}, {"tq.b", "2"}, {"tq.c", "3"}}));
}

TEST_F(managed_layer_test, unreadable_policy_gives_no_entries) {
  policy({{"overrides.tq.ui.lang", "de", true}});
  auto layer = make(config_policy_overrides);
  // Fills the snapshot; without this load the next one would have no vanished key to report.
  load(*layer);
  platform::set_managed_prefs_source([](const std::string&) {
    return platform::managed_prefs_t{platform::managed_prefs_status_t::untrusted, {}};
  });
  // The key is reported with the last value it had, so an unreadable policy looks to the caller
  // like one whose settings were withdrawn.
  EXPECT_EQ(load(*layer).presence, (table_t{{"tq.ui.lang", "de"}}));
  EXPECT_TRUE(entries(*layer).empty());
}

}  // namespace

}  // namespace config
