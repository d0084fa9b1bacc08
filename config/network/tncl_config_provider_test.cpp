#include "config/network/tncl_config_provider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/strings/base64.h"
#include "base/wire/config_packet_test_util.h"
#include "config/network/network_config.h"
#include "config/store/config_test_util.h"
#include "config/store/file_layer.h"
#include "config/store/text_layer.h"

namespace config {

namespace {

using config_test::str;
using config_test::text;
using tqnet::config_packet_ref_t;
using tqnet::test::make_packet;
using tqnet::test::make_section;

std::unique_ptr<config_text_layer_t> text_layer(const std::string& content) {
  return std::make_unique<config_text_layer_t>(content.data(),
                                               static_cast<uint32_t>(content.size()));
}

using config_test::counter_t;
using config_test::owner_t;

class tncl_provider_test : public ::testing::Test {
 protected:
  void SetUp() override {
    provider_.add_layer(config_location_defaults,
                        text_layer("tq.d=default\ntq.sys=default\ntq.tncl.cached_config.v1=\n"));
    config_test::write_text(system_path(), "tq.sys=system\n");
    provider_.add_layer(config_location_system,
                        std::make_unique<config_file_layer_t>(text(system_path()), false));
    owner_.locations.clear();
  }
  void TearDown() override { config_test::forget_file_mutex(system_path()); }
  std::string system_path() const { return dir_ / "system.conf"; }

  struct read_t {
    bool found = false;
    std::string value;
    bool forced = false;
    int32_t location = -1;
  };
  read_t read(const char* key, int32_t location = config_location_any) {
    read_t out;
    base::string_t value = "(missing)";
    out.found = provider_.get_at(location, key, value, &out.forced, &out.location);
    out.value = str(value);
    return out;
  }
  void push(std::initializer_list<tqnet::test::entry_spec_t> entries) {
    provider_.set_network_config(make_packet({make_section(1, entries)}));
  }

  config_test::temp_dir_t dir_;
  owner_t owner_;
  tncl_config_provider_t provider_{&owner_};
};

TEST_F(tncl_provider_test, pushed_entries_merge_by_location_rank_and_priority) {
  struct case_t {
    const char* name;
    std::vector<tqnet::test::entry_spec_t> entries;
    const char* key;
    const char* value;
    bool forced;
    int32_t location;
  };
  const case_t cases[] = {
      {"system rank ties and wins", {{4, 1, "tq.sys", "pushed"}}, "tq.sys", "pushed", false, 6},
      {"custom defaults lose to system.conf",
       {{3, 1, "tq.sys", "pushed"}},
       "tq.sys",
       "system",
       false,
       6},
      {"managed overrides win forced", {{7, 1, "tq.sys", "pushed"}}, "tq.sys", "pushed", true, 9},
      {"built-in overrides win forced", {{9, 1, "tq.sys", "pushed"}}, "tq.sys", "pushed", true, 12},
      {"any location outranks every layer",
       {{-1, 1, "tq.sys", "pushed"}},
       "tq.sys",
       "pushed",
       false,
       13},
      {"priority 0 never counts", {{9, 0, "tq.sys", "pushed"}}, "tq.sys", "system", false, 6},
      {"higher priority wins, whatever its place",
       {{4, 3, "tq.sys", "three"}, {4, 5, "tq.sys", "five"}},
       "tq.sys",
       "five",
       false,
       6},
      {"equal priorities keep the first in order",
       {{4, 5, "tq.sys", "first"}, {4, 5, "tq.sys", "second"}},
       "tq.sys",
       "first",
       false,
       6},
      {"a lower location does not replace a winner",
       {{7, 1, "tq.sys", "managed"}, {4, 5, "tq.sys", "system"}},
       "tq.sys",
       "managed",
       true,
       9},
      {"an unknown code maps to 0: only a key no layer holds",
       {{11, 1, "tq.sys", "x"}, {11, 1, "tq.fresh", "fresh"}},
       "tq.fresh",
       "fresh",
       false,
       0},
      {"an unknown code loses to any layer",
       {{11, 1, "tq.sys", "x"}},
       "tq.sys",
       "system",
       false,
       6},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    tqnet::config_section_t section;
    for (const auto& spec : c.entries) {
      tqnet::config_entry_t entry;
      entry.location_code = spec.location_code;
      entry.priority = spec.priority;
      entry.key = spec.key;
      entry.value = spec.value;
      section.entries.append(entry);  // kept in the given order
    }
    provider_.set_network_config(make_packet({section}));
    const read_t got = read(c.key);
    EXPECT_TRUE(got.found);
    EXPECT_EQ(got.value, c.value);
    EXPECT_EQ(got.forced, c.forced);
    EXPECT_EQ(got.location, c.location);
  }
}

TEST_F(tncl_provider_test, a_specific_location_sees_only_entries_of_that_location) {
  push({{4, 1, "tq.sys", "pushed6"}, {7, 2, "tq.sys", "pushed9"}, {-1, 9, "tq.sys", "any"}});
  EXPECT_EQ(read("tq.sys", config_location_system).value, "pushed6");
  EXPECT_EQ(read("tq.sys", config_location_managed_overrides).value, "pushed9");
  EXPECT_TRUE(read("tq.sys", config_location_managed_overrides).forced);
  EXPECT_EQ(read("tq.sys", config_location_defaults).value, "default");
  const read_t user = read("tq.sys", config_location_user);
  EXPECT_FALSE(user.found);
  EXPECT_EQ(user.value, "(missing)");
  EXPECT_EQ(read("tq.sys").value, "any");
}

TEST_F(tncl_provider_test, fallback_applies_to_layers_only) {
  push({{9, 1, "tq.p.name", "pushed-unscoped"}});
  base::string_t value;
  // The scoped key is held nowhere; the unscoped fallback only by the push.
  EXPECT_FALSE(provider_.get_scoped("tq.p", "s", "name", value));
  push({{9, 1, "tq.p.s.name", "pushed-scoped"}});
  EXPECT_TRUE(provider_.get_scoped("tq.p", "s", "name", value));
  EXPECT_EQ(str(value), "pushed-scoped");
}

TEST_F(tncl_provider_test, listing_adds_pushed_names_the_layers_lack) {
  push({{9, 5, "tq.sys", "pushed"},
        {4, 1, "tq.new", "n1"},
        {4, 2, "tq.new", "n2"},
        {4, 1, "other.x", "no"}});
  std::map<std::string, std::string> listed;
  int count = 0;
  for (const config_pair_t& pair : provider_.list_keys("tq.")) {
    listed[str(pair.name)] = str(pair.value);
    ++count;
  }
  EXPECT_EQ(count, 4);
  EXPECT_EQ(listed["sys"], "system");  // the layers' value stays in the list
  EXPECT_EQ(listed["new"], "n1");      // the first pushed entry of the name
  EXPECT_EQ(listed["d"], "default");
  EXPECT_EQ(listed.count("x"), 0u);
}

TEST_F(tncl_provider_test, replacing_notifies_changed_keys_once_and_identical_pushes_nobody) {
  counter_t sys;
  counter_t fresh;
  counter_t any;
  provider_.add_listener("tq.sys", &sys.callback);
  provider_.add_listener("tq.fresh", &fresh.callback);
  provider_.add_listener("tq.*", &any.callback);

  push({{4, 1, "tq.sys", "pushed"}, {4, 1, "tq.fresh", "1"}});
  EXPECT_EQ(sys.calls, 1);
  EXPECT_EQ(fresh.calls, 1);
  EXPECT_EQ(any.calls, 1);  // once per notification, however many keys match
  EXPECT_EQ(owner_.locations, std::vector<int32_t>{config_location_any});

  // The same again, as a new object: nobody hears of it.
  push({{4, 1, "tq.sys", "pushed"}, {4, 1, "tq.fresh", "1"}});
  EXPECT_EQ(any.calls, 1);
  EXPECT_EQ(owner_.locations.size(), 1u);

  // Only the forced flag changes: a change.
  push({{7, 1, "tq.sys", "pushed"}, {4, 1, "tq.fresh", "1"}});
  EXPECT_EQ(sys.calls, 2);
  EXPECT_EQ(fresh.calls, 1);

  // An entry that loses to its layer changes nothing readers see.
  push({{7, 1, "tq.sys", "pushed"}, {4, 1, "tq.fresh", "1"}, {11, 1, "tq.d", "hidden"}});
  EXPECT_EQ(any.calls, 2);
  push({{7, 1, "tq.sys", "pushed"}, {4, 1, "tq.fresh", "1"}, {0, 1, "tq.sys", "lost"}});
  EXPECT_EQ(any.calls, 2);

  // Dropping everything brings the layers' values back.
  provider_.set_network_config(make_packet({}));
  EXPECT_EQ(sys.calls, 3);
  EXPECT_EQ(fresh.calls, 2);
  EXPECT_EQ(read("tq.sys").value, "system");
  EXPECT_FALSE(read("tq.fresh").found);
  provider_.remove_listener_everywhere(&sys.callback);
  provider_.remove_listener_everywhere(&fresh.callback);
  provider_.remove_listener_everywhere(&any.callback);
}

TEST_F(tncl_provider_test, the_installed_configuration_is_a_copy) {
  config_packet_ref_t packet = make_packet({make_section(1, {{4, 1, "tq.sys", "pushed"}})});
  provider_.set_network_config(packet);
  packet->sections[0].entries[0].value = "changed afterwards";
  EXPECT_EQ(read("tq.sys").value, "pushed");
  EXPECT_EQ(provider_.network_config()->sections.count(), 1u);
}

TEST_F(tncl_provider_test, stored_copy_round_trips_through_system_conf) {
  tqnet::config_section_t section = make_section(7, {{4, 3, "tq.sys", "pushed"}}, 11, 12);
  section.flags = tqnet::config_section_t::flag_signed;
  section.scheme = 1;
  section.signature = base::auto_blob_t("sig", 3);
  config_packet_ref_t packet = make_packet({section, make_section(8, {})});
  packet->flags = tqnet::config_packet_t::flag_compressed;
  const base::string_t stored = network_config_to_stored_text(*packet);
  EXPECT_EQ(stored.find("\n"), base::string_t::npos);
  ASSERT_TRUE(provider_.set(config_location_system, k_network_config_cache_key, stored));

  // A fresh process reads "system.conf" and installs the copy silently.
  owner_t owner;
  tncl_config_provider_t fresh(&owner);
  fresh.add_layer(config_location_system,
                  std::make_unique<config_file_layer_t>(text(system_path()), false));
  counter_t heard;
  fresh.add_listener("*", &heard.callback);
  fresh.load_cached_config();
  EXPECT_EQ(heard.calls, 0);
  EXPECT_TRUE(owner.locations.empty());
  const tqnet::const_config_packet_ref_t loaded = fresh.network_config();
  ASSERT_EQ(loaded->sections.count(), 2u);
  EXPECT_EQ(loaded->sections[0].id, 7u);
  EXPECT_EQ(loaded->sections[0].state, 11u);
  EXPECT_EQ(loaded->sections[0].substate, 12u);
  EXPECT_TRUE(loaded->sections[0].signature == section.signature);
  EXPECT_EQ(loaded->flags, 0u);  // stored without the compression bit
  EXPECT_EQ(network_config_to_stored_text(*loaded), stored);
  base::string_t value;
  ASSERT_TRUE(fresh.get("tq.sys", value));
  EXPECT_EQ(str(value), "pushed");

  // The record is little-endian: revision 1, then request id 0 and code 1.
  const base::auto_blob_t bytes = base::base64_decode(stored);
  ASSERT_GE(bytes.size(), 6u);
  EXPECT_EQ(bytes.data()[0], 1);
  EXPECT_EQ(bytes.data()[5], 1);
  fresh.remove_listener_everywhere(&heard.callback);
}

TEST_F(tncl_provider_test, stored_copy_edge_cases) {
  EXPECT_STREQ(network_config_to_stored_text(*make_packet({})).c_str(), "");
  const struct {
    const char* name;
    const char* text;
  } cases[] = {{"empty", ""}, {"not base64", "%%%"}, {"damaged", "AQAAAAAB////"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(provider_.set(config_location_system, k_network_config_cache_key, c.text));
    push({{4, 1, "tq.sys", "pushed"}});
    provider_.load_cached_config();
    EXPECT_EQ(provider_.network_config()->sections.count(), 0u);
    EXPECT_EQ(read("tq.sys").value, "system");
  }
}

TEST_F(tncl_provider_test, a_missing_stored_copy_installs_an_empty_configuration) {
  tncl_config_provider_t bare;
  bare.set_network_config(make_packet({make_section(1, {{4, 1, "tq.x", "1"}})}));
  bare.load_cached_config();
  EXPECT_EQ(bare.network_config()->sections.count(), 0u);
}

TEST_F(tncl_provider_test, replacements_and_reloads_on_two_threads_do_not_deadlock) {
  // A reload collects its changes through the overridden lookup while
  // holding the layers' lock; a replacement looks up the layers too.
  counter_t heard;
  provider_.add_listener("tq.*", &heard.callback);
  std::atomic<bool> done{false};
  std::thread pusher([this, &done] {
    for (int i = 0; i < 100000 && !done.load(); ++i) {
      provider_.set_network_config(
          make_packet({make_section(1, {{4, 1, "tq.sys", i % 2 ? "a" : "b"}})}));
    }
  });
  for (int i = 0; i < 200; ++i) {
    // Another process adds and drops a key: the reload looks below the
    // layer for it.
    config_test::write_text(system_path(), i % 2 ? "tq.sys=system\n" : "tq.flip=1\n");
    provider_.reload(config_location_system);
  }
  done.store(true);
  pusher.join();
  EXPECT_GT(heard.calls, 0);
  provider_.remove_listener_everywhere(&heard.callback);
}

}  // namespace

}  // namespace config
