#include "config/store/config_host.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/logging/logger.h"
#include "config/builtin/custom_build.h"
#include "config/locations/data_locations_test_util.h"
#include "config/network/network_config.h"
#include "config/store/config_test_util.h"
#include "config/store/file_layer.h"
#include "config/store/forwarded_layer.h"
#include "platform/executable.h"

namespace {

using config_test::read_text;
using config_test::str;
using config_test::write_text;

// key=value lines of a settings file.
std::map<std::string, std::string> settings_of(const std::string& path) {
  std::map<std::string, std::string> values;
  const std::string text = read_text(path);
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, end - begin);
    const size_t eq = line.find('=');
    if (eq != std::string::npos && line[0] != '#') values[line.substr(0, eq)] = line.substr(eq + 1);
    begin = end + 1;
  }
  return values;
}

std::string value_or_none(const std::map<std::string, std::string>& values,
                          const std::string& key) {
  const auto it = values.find(key);
  return it == values.end() ? "<none>" : it->second;
}

// Custom-build blocks in the layout the entry point reads.
std::vector<uint8_t> custom_block(
    const std::vector<std::pair<std::string, std::string>>& sections) {
  std::vector<uint8_t> block;
  auto u32 = [&block](uint32_t v) {
    for (int i = 0; i < 4; ++i) block.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  u32(0);
  u32(static_cast<uint32_t>(sections.size()));
  for (const auto& [name, value] : sections) {
    u32(static_cast<uint32_t>(name.size()));
    block.insert(block.end(), name.begin(), name.end());
    u32(static_cast<uint32_t>(value.size()));
    block.insert(block.end(), value.begin(), value.end());
  }
  return block;
}

class config_host_test_t : public config_test::root_fixture_t {
 protected:
  void SetUp() override {
    root_fixture_t::SetUp();
    old_level_ = base::max_log_level();
    as_user();
  }
  void TearDown() override {
    base::set_max_log_level(old_level_);
    app::load_custom_build(nullptr, 0);
    platform::set_executable_path_override(std::nullopt);
    root_fixture_t::TearDown();
  }

  // A user-interface process with its own files at home.
  std::string user_conf() {
    EXPECT_TRUE(set_up(config_test::frontend, false));
    return home_ + "/.korvane/user.conf";
  }
  // The system-wide service's "system.conf".
  std::string system_conf() {
    EXPECT_TRUE(set_up(config_test::system_service, true));
    return root_ + "/etc/korvane/system.conf";
  }
  void use_custom_build(const std::vector<std::pair<std::string, std::string>>& sections) {
    block_ = custom_block(sections);
    app::load_custom_build(block_.data(), block_.size());
  }

  std::vector<uint8_t> block_;
  uint32_t old_level_ = 6;
};

std::vector<int32_t> locations_of(config::config_provider_t* provider) {
  std::vector<int32_t> locations;
  for (const auto& [location, layer] : provider->layers()) locations.push_back(location);
  return locations;
}

std::string file_layer_path(config::config_provider_t* provider, int32_t location) {
  auto* layer = dynamic_cast<config::config_file_layer_t*>(provider->find_layer(location));
  return layer != nullptr ? str(layer->path()) : "<none>";
}

TEST_F(config_host_test_t, each_role_loads_its_own_files) {
  ASSERT_TRUE(set_up(config_test::system_service, true));
  ASSERT_TRUE(set_up(config_test::frontend, true));
  const std::string user = home_ + "/.korvane/";
  const std::string sys = root_ + "/etc/korvane/";
  struct case_t {
    uint32_t flags;
    std::vector<int32_t> locations;
    std::string at6, at7, at8;
  } cases[] = {
      {app::config_flags_ui, {1, 3, 7, 9, 12}, "<none>", user + "user.conf", "<none>"},
      {app::config_flags_user_service,
       {1, 3, 6, 8, 9, 12},
       user + "system.conf",
       "<none>",
       user + "service.conf"},
      {app::config_flags_system_service,
       {1, 3, 6, 8, 9, 12},
       sys + "system.conf",
       "<none>",
       sys + "service.conf"},
  };
  for (const case_t& c : cases) {
    app::config_host_t host(c.flags);
    config::config_provider_t* provider = host.provider();
    EXPECT_EQ(locations_of(provider), c.locations) << c.flags;
    EXPECT_EQ(file_layer_path(provider, 6), c.at6) << c.flags;
    EXPECT_EQ(file_layer_path(provider, 7), c.at7) << c.flags;
    EXPECT_EQ(file_layer_path(provider, 8), c.at8) << c.flags;
    EXPECT_TRUE(provider->find_layer(config::config_location_defaults)->is_builtin());
    for (const int32_t location : {6, 7, 8}) {
      if (config::config_layer_t* layer = provider->find_layer(location)) {
        EXPECT_FALSE(layer->is_read_only()) << c.flags << " at " << location;
      }
    }
  }
}

// A user's frontend of the system-wide service: root's files read, their
// writes refused until a sink takes them.
TEST_F(config_host_test_t, forwarded_system_files_are_read_but_not_written_here) {
  const std::string path = system_conf();
  config_test::write_text(path, "tq.security.frontend_clipboard=0\n");
  ASSERT_TRUE(set_up(config_test::frontend, true));
  app::config_host_t host(app::config_flags_ui | app::config_flags_system_service |
                          app::config_forward_system_writes);
  config::config_provider_t* provider = host.provider();
  for (const int32_t location : {6, 8}) {
    config::config_layer_t* layer = provider->find_layer(location);
    ASSERT_NE(dynamic_cast<config::config_forwarded_layer_t*>(layer), nullptr) << location;
    EXPECT_TRUE(layer->is_read_only()) << location;
  }
  base::string_t value;
  ASSERT_TRUE(provider->get_at(6, "tq.security.frontend_clipboard", value));
  EXPECT_EQ(str(value), "0");
  EXPECT_FALSE(provider->set(6, "tq.security.frontend_clipboard", "1"));
  EXPECT_EQ(config_test::read_text(path), "tq.security.frontend_clipboard=0\n");
  EXPECT_EQ(file_layer_path(provider, 7), home_ + "/.korvane/user.conf");
}

TEST_F(config_host_test_t, applications_install_adds_the_second_defaults) {
  user_conf();
  platform::set_executable_path_override(root_ +
                                         "/Applications/Korvane.app/Contents/MacOS/korvane");
  app::config_host_t host(app::config_flags_ui);
  EXPECT_NE(host.provider()->find_layer(config::config_location_applications_defaults), nullptr);
}

TEST_F(config_host_test_t, custom_sections_become_layers_and_may_turn_policies_off) {
  user_conf();
  struct case_t {
    const char* policies;  // null: the overrides do not name the setting
    std::vector<int32_t> locations;
  } cases[] = {
      {"0", {1, 5, 7, 11, 12}},           {"1", {1, 3, 5, 7, 9, 11, 12}},
      {"7", {1, 3, 5, 7, 9, 11, 12}},     {"not-a-number", {1, 3, 5, 7, 9, 11, 12}},
      {nullptr, {1, 3, 5, 7, 9, 11, 12}},
  };
  for (const case_t& c : cases) {
    const std::string overrides =
        c.policies != nullptr ? std::string("tq.config.layer.group_policies=") + c.policies + "\n"
                              : std::string("tq.custom.other=1\n");
    use_custom_build(
        {{"custom_defaults", "tq.custom.default=1\n"}, {"custom_overrides", overrides}});
    app::config_host_t host(app::config_flags_ui);
    EXPECT_EQ(locations_of(host.provider()), c.locations)
        << (c.policies != nullptr ? c.policies : "<none>");
    base::string_t value;
    EXPECT_TRUE(host.provider()->get_at(config::config_location_custom_defaults,
                                        "tq.custom.default", value));
  }
}

TEST_F(config_host_test_t, first_start_of_a_frontend_writes_the_online_status_choice) {
  const std::string path = user_conf();
  { app::config_host_t host(app::config_flags_ui); }
  const auto values = settings_of(path);
  EXPECT_EQ(value_or_none(values, "tq.general.online_status.remote_client"), "1");
  EXPECT_EQ(value_or_none(values, "tq.image.show_remote_cursor_option"), "<none>");
}

TEST_F(config_host_test_t, online_status_follows_the_receive_setting_once) {
  const std::string path = user_conf();
  write_text(path, "tq.online_status.receive=false\n");
  { app::config_host_t host(app::config_flags_ui); }
  EXPECT_EQ(value_or_none(settings_of(path), "tq.general.online_status.remote_client"), "0");
  write_text(path, "tq.general.online_status.remote_client=0\ntq.online_status.receive=true\n");
  { app::config_host_t host(app::config_flags_ui); }
  EXPECT_EQ(value_or_none(settings_of(path), "tq.general.online_status.remote_client"), "0");
}

TEST_F(config_host_test_t, old_cursor_setting_becomes_the_cursor_option) {
  const std::string path = user_conf();
  struct case_t {
    const char* content;
    const char* option;
  } cases[] = {
      {"tq.image.show_remote_cursor=true\n", "1"},
      {"tq.image.show_remote_cursor=f\n", "0"},
      {"tq.image.show_remote_cursor=maybe\n", "<none>"},
      {"tq.image.show_remote_cursor=true\ntq.image.show_remote_cursor_option=2\n", "2"},
  };
  for (const case_t& c : cases) {
    write_text(path, c.content);
    { app::config_host_t host(app::config_flags_ui); }
    EXPECT_EQ(value_or_none(settings_of(path), "tq.image.show_remote_cursor_option"), c.option)
        << c.content;
  }
}

TEST_F(config_host_test_t, screen_frame_colour_and_opacity_become_the_watched_colour) {
  const std::string path = user_conf();
  struct case_t {
    const char* content;
    const char* watched;
    bool old_keys_removed;
  } cases[] = {
      {"tq.privacy.screen_frame.color=#112233\ntq.privacy.screen_frame.opacity=128\n", "#11223380",
       true},
      {"tq.privacy.screen_frame.color=#112233\n", "#112233FF", true},
      {"tq.privacy.screen_frame.color=#aabbcc\ntq.privacy.screen_frame.opacity=300\n", "#AABBCCFF",
       true},
      {"tq.privacy.screen_frame.color=#11223344\ntq.privacy.screen_frame.opacity=x\n", "#11223344",
       true},
      {"tq.privacy.screen_frame.color=#12345\ntq.privacy.screen_frame.opacity=1\n", "<none>",
       false},
  };
  for (const case_t& c : cases) {
    write_text(path, c.content);
    { app::config_host_t host(app::config_flags_ui); }
    const auto values = settings_of(path);
    EXPECT_EQ(value_or_none(values, "tq.privacy.screen_frame.color.watched"), c.watched)
        << c.content;
    EXPECT_EQ(values.count("tq.privacy.screen_frame.color") == 0, c.old_keys_removed) << c.content;
    EXPECT_EQ(values.count("tq.privacy.screen_frame.opacity") == 0, c.old_keys_removed)
        << c.content;
  }
}

TEST_F(config_host_test_t, custom_layers_keep_the_migrated_colour_in_memory) {
  user_conf();
  use_custom_build(
      {{"custom_overrides",
        "tq.privacy.screen_frame.color=#010203\ntq.privacy.screen_frame.opacity=16\n"}});
  app::config_host_t host(app::config_flags_ui);
  config::config_layer_t* layer =
      host.provider()->find_layer(config::config_location_custom_overrides);
  ASSERT_NE(layer, nullptr);
  base::string_t value;
  ASSERT_TRUE(layer->get("tq.privacy.screen_frame.color.watched", value));
  EXPECT_EQ(str(value), "#01020310");
  EXPECT_TRUE(layer->contains("tq.privacy.screen_frame.color"));  // a text layer keeps it
}

TEST_F(config_host_test_t, legacy_user_keys_are_removed) {
  const std::string path = user_conf();
  write_text(path,
             "tq.keyboard.show_keyboard=true\ntq.other=kept\ntq.security.frontend_clipboard=1\n"
             "tq.security.frontend_clipboard_files=0\n");
  { app::config_host_t host(app::config_flags_ui); }
  const auto values = settings_of(path);
  EXPECT_EQ(values.count("tq.keyboard.show_keyboard"), 0u);
  EXPECT_EQ(values.count("tq.security.frontend_clipboard"), 0u);
  EXPECT_EQ(values.count("tq.security.frontend_clipboard_files"), 0u);
  EXPECT_EQ(value_or_none(values, "tq.other"), "kept");
}

TEST_F(config_host_test_t, first_start_of_the_system_service_writes_the_version_marks) {
  const std::string path = system_conf();
  { app::config_host_t host(app::config_flags_system_service); }
  const auto values = settings_of(path);
  for (const char* key : {"tq.security.frontend_clipboard", "tq.security.frontend_clipboard_files",
                          "tq.security.frontend_clipboard_version", "tq.security.update_version"}) {
    EXPECT_EQ(value_or_none(values, key), "1") << key;
  }
  // The services have no "user.conf": the online status is left alone.
  EXPECT_EQ(values.count("tq.general.online_status.remote_client"), 0u);
}

TEST_F(config_host_test_t, clipboard_and_update_migrations_follow_the_old_values) {
  const std::string path = system_conf();
  struct case_t {
    const char* content;
    const char* clipboard;
    const char* files;
    const char* update_type;
  } cases[] = {
      {"tq.security.sync_clipbrd=false\ntq.security.clipboard.files=true\n", "0", "1", "<none>"},
      {"tq.security.update_type=2\n", "1", "1", "0"},
      {"tq.security.update_type=1\n", "1", "1", "1"},
      // Already migrated: nothing is touched.
      {"tq.security.frontend_clipboard_version=1\ntq.security.update_version=1\n"
       "tq.security.update_type=2\ntq.security.sync_clipbrd=false\n",
       "<none>", "<none>", "2"},
  };
  for (const case_t& c : cases) {
    write_text(path, c.content);
    { app::config_host_t host(app::config_flags_system_service); }
    const auto values = settings_of(path);
    EXPECT_EQ(value_or_none(values, "tq.security.frontend_clipboard"), c.clipboard) << c.content;
    EXPECT_EQ(value_or_none(values, "tq.security.frontend_clipboard_files"), c.files) << c.content;
    EXPECT_EQ(value_or_none(values, "tq.security.update_type"), c.update_type) << c.content;
    EXPECT_EQ(value_or_none(values, "tq.security.update_version"), "1") << c.content;
  }
}

TEST_F(config_host_test_t, per_user_service_migrates_its_own_system_file) {
  user_conf();
  { app::config_host_t host(app::config_flags_user_service); }
  EXPECT_EQ(
      value_or_none(settings_of(home_ + "/.korvane/system.conf"), "tq.security.update_version"),
      "1");
}

TEST_F(config_host_test_t, a_value_that_does_not_convert_skips_only_its_migration) {
  const std::string path = system_conf();
  write_text(path, "tq.security.update_version=abc\n");
  { app::config_host_t host(app::config_flags_system_service); }
  const auto values = settings_of(path);
  EXPECT_EQ(value_or_none(values, "tq.security.update_version"), "abc");
  EXPECT_EQ(value_or_none(values, "tq.security.frontend_clipboard_version"), "1");
}

TEST_F(config_host_test_t, stored_network_configuration_is_installed_with_system_conf) {
  const std::string path = system_conf();
  tqnet::config_packet_t config;
  config.result = result_t::from_tqnet_code(tqnet_success);
  tqnet::config_section_t section;
  tqnet::config_entry_t entry;
  entry.location_code = 9;  // the rank of the built-in overrides
  entry.priority = 1;
  entry.key = "tq.ui.lang";
  entry.value = "fr";
  section.entries.append(entry);
  config.sections.append(section);
  write_text(path, "tq.tncl.cached_config.v1=" +
                       str(config::network_config_to_stored_text(config)) + "\n");

  app::config_host_t host(app::config_flags_system_service);
  base::string_t value;
  bool forced = false;
  ASSERT_TRUE(host.provider()->get("tq.ui.lang", value, &forced));
  EXPECT_EQ(str(value), "fr");
  EXPECT_TRUE(forced);
  EXPECT_EQ(host.provider()->network_config()->sections.size(), 1u);
}

TEST_F(config_host_test_t, trace_level_from_the_settings_raises_the_maximum) {
  const std::string path = user_conf();
  struct case_t {
    const char* content;
    uint32_t level;
  } cases[] = {
      {"tq.trace.level=8\n", 8},
      {"tq.trace.level=0\n", 6},
      {"", 6},
      {"tq.trace.level=high\n", 6},
  };
  for (const case_t& c : cases) {
    base::set_max_log_level(6);
    write_text(path, c.content);
    { app::config_host_t host(app::config_flags_ui); }
    EXPECT_EQ(base::max_log_level(), c.level) << c.content;
  }
}

class fake_profiles_t : public app::i_permission_profiles_t {
 public:
  explicit fake_profiles_t(std::vector<std::string>& calls) : calls_(calls) {}
  ~fake_profiles_t() override { calls_.push_back("destroyed"); }
  void translate_legacy_keys(config::config_layer_t* target,
                             config::config_layer_t* source) override {
    for (const auto& [location, layer] : target->provider()->layers()) {
      if (layer.get() == target) {
        calls_.push_back("translate " + std::to_string(location) + (source ? " from" : ""));
      }
    }
  }
  void migrate_settings() override { calls_.push_back("migrate"); }

 private:
  std::vector<std::string>& calls_;
};

TEST_F(config_host_test_t, permission_profiles_translate_builtin_layers_and_migrate_services) {
  user_conf();
  use_custom_build({{"custom_defaults", "tq.a=1\n"}, {"custom_overrides", "tq.b=1\n"}});
  struct case_t {
    uint32_t flags;
    std::vector<std::string> calls;
  } cases[] = {
      {app::config_flags_ui,
       {"translate 1", "translate 5", "translate 11", "translate 12", "destroyed"}},
      {app::config_flags_user_service,
       {"translate 1", "translate 5", "translate 11", "translate 12", "migrate", "destroyed"}},
  };
  for (const case_t& c : cases) {
    std::vector<std::string> calls;
    app::config_host_t host(c.flags, [&calls](config::config_provider_t* provider) {
      EXPECT_NE(provider, nullptr);
      return std::make_unique<fake_profiles_t>(calls);
    });
    EXPECT_EQ(calls, c.calls) << c.flags;
  }
}

// Owners are told about changes through the host's hook.
class counting_host_t : public app::config_host_t {
 public:
  counting_host_t() : app::config_host_t(app::config_flags_ui) {}
  void config_changed(int32_t location) override { locations.push_back(location); }
  std::vector<int32_t> locations;
};

TEST_F(config_host_test_t, the_provider_reports_to_its_host) {
  user_conf();
  counting_host_t host;
  host.locations.clear();
  host.provider()->set(config::config_location_user, "tq.ui.lang", "de");
  EXPECT_EQ(host.locations, std::vector<int32_t>{config::config_location_user});
}

}  // namespace
