#pragma once
// A configuration store laid out as a service process has it, for the
// tests of the access-security code: the built-in defaults and overrides
// (their older permission keys carried into profile keys, as the
// configuration host does), "system.conf", "user.conf" and "service.conf"
// in a temporary directory, and a policy layer at location 9 that a test
// fills with `policy`.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "base/files/temp_dir_test_util.h"
#include "config/builtin/builtin_defaults.h"
#include "config/builtin/builtin_overrides.h"
#include "config/store/config_location.h"
#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"
#include "config/store/file_layer.h"
#include "config/store/text_layer.h"
#include "service/security/permission_profiles.h"

namespace app::test {

class security_store_test : public ::testing::Test {
 protected:
  void SetUp() override {
    store_.add_layer(config::config_location_defaults,
                     std::make_unique<config::config_text_layer_t>(builtin_defaults_.resource()));
    store_.add_layer(config::config_location_overrides,
                     std::make_unique<config::config_text_layer_t>(builtin_overrides_.resource()));
    store_.add_layer(config::config_location_managed_overrides,
                     std::make_unique<config::config_text_layer_t>("", 0));
    for (const auto& [location, name] : files()) {
      store_.add_layer(location, std::make_unique<config::config_file_layer_t>(
                                     config_test::text(dir_ / name), false));
    }
    permission_profiles_t profiles(&store_);
    for (int32_t location : {config::config_location_defaults, config::config_location_overrides}) {
      profiles.migrate_layer(store_.find_layer(location));
    }
  }
  void TearDown() override {
    for (const auto& entry : files()) config_test::forget_file_mutex(dir_ / entry.second);
  }

  static std::vector<std::pair<int32_t, std::string>> files() {
    return {{config::config_location_system, "system.conf"},
            {config::config_location_user, "user.conf"},
            {config::config_location_service, "service.conf"}};
  }

  // A forced value, as an administrator's policy sets it.
  void policy(const char* key, const char* value) {
    store_.find_layer(config::config_location_managed_overrides)->assign(key, value);
  }
  void set(int32_t location, const char* key, const char* value) {
    ASSERT_TRUE(store_.set(location, key, value)) << key;
  }
  void system(const char* key, const char* value) {
    set(config::config_location_system, key, value);
  }
  // The value at one location; "(missing)" when it holds none.
  std::string at(int32_t location, const std::string& key) {
    base::string_t value;
    if (!store_.get_at(location, config_test::text(key), value)) return "(missing)";
    return config_test::str(value);
  }
  std::string read(const std::string& key) { return at(config::config_location_any, key); }
  std::string file(const char* name) { return config_test::read_text(dir_ / name); }

  base::test::temp_dir_t dir_;
  const config::builtin_text_t builtin_defaults_ = config::config_builtin_defaults();
  const config::builtin_text_t builtin_overrides_ = config::config_builtin_overrides();
  config::config_provider_t store_;
};

inline std::string str(const base::string_t& text) { return config_test::str(text); }

// Texts by translation key: the given ones, else the key after `prefix`.
struct fake_translator_t : i_ui_texts_t {
  base::string_t translate(const char* key) override {
    const auto found = texts.find(key);
    if (found != texts.end()) return found->second.c_str();
    return (prefix + key).c_str();
  }
  base::url_t link(const char*) override { return base::url_t(); }
  const base::string_t& language() const override { return language_; }

  std::map<std::string, std::string> texts;
  std::string prefix;
  base::string_t language_ = "en";
};

}  // namespace app::test
