/*
 * Checks that an updater built on the real defaults binds its settings yet acts on none of them.
 * The tests drive it directly through force and stop, and indirectly by setting the update type in
 * the provider, which runs the updater's callback. The outcome is judged from the settings read
 * back through the provider and from the captured log.
 */
#include "app/telemetry/updater.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "base/logging/log_test_util.h"
#include "config/builtin/builtin_defaults.h"
#include "config/store/config_provider.h"
#include "config/store/file_layer.h"
#include "config/store/text_layer.h"

namespace app {
namespace {

// The real built-in defaults, and system.conf in a directory of the test's own.
class updater_test : public base::test::log_fixture {
 protected:
  void SetUp() override {
    log_fixture::SetUp();
    // The settings file's lock lives below the test's own directory.
    ::setenv("KORVANE_ROOT", dir_.path().c_str(), 1);
    provider_.add_layer(config::config_location_defaults,
                        std::make_unique<config::config_text_layer_t>(defaults_.resource()));
    system_conf_ = dir_ / "system.conf";
    provider_.add_layer(config::config_location_system,
                        std::make_unique<config::config_file_layer_t>(system_conf_.c_str(), false));
  }

  void TearDown() override {
    ::unsetenv("KORVANE_ROOT");
    log_fixture::TearDown();
  }

  std::string read(const char* key) {
    base::string_t value;
    EXPECT_TRUE(provider_.get(key, value)) << key;
    return value.c_str();
  }

  // Declared before provider_ and so destroyed after it, because a layer handed to the provider is
  // built from this resource.
  config::builtin_text_t defaults_ = config::config_builtin_defaults();
  config::config_provider_t provider_;
  std::string system_conf_;
};

TEST_F(updater_test, binds_its_settings_and_stays_off) {
  // Null core and relay are enough here, since the constructor does no more than store them.
  updater_t updater(nullptr, nullptr, &provider_);
  EXPECT_FALSE(updater.enabled());
  EXPECT_FALSE(updater.has_fiber());
  EXPECT_EQ(read("tq.security.update_type"), "0");
  EXPECT_EQ(read("tq.security.update_channel"), "main");
  EXPECT_EQ(read("tq.security.update_check_interval"), "32400");
}

TEST_F(updater_test, force_requests_change_nothing_and_say_so) {
  // The ignored request is logged at debug level, so the limit must admit debug before contents()
  // can show the line.
  base::set_max_log_level(base::log_debug);
  updater_t updater(nullptr, nullptr, &provider_);
  for (uint32_t mode : {0u, 1u, 2u, 0xFFFFFFFFu}) updater.force(mode, 1000);
  EXPECT_FALSE(updater.has_fiber());
  EXPECT_EQ(read("tq.tqnet.update_state"), "0");
  EXPECT_EQ(read("tq.tqnet.last_auto_update"), "0");
  EXPECT_NE(contents().find("Update request (mode 2, user 1000) ignored"), std::string::npos)
      << contents();
}

TEST_F(updater_test, update_type_changes_start_nothing) {
  base::set_max_log_level(base::log_debug);
  {
    updater_t updater(nullptr, nullptr, &provider_);
    // Starting from the default 0, each value differs from the one before it (0 to 1, 2, 0, 7), so
    // every set is a real change; 7 matches neither branch of the callback.
    for (const char* type : {"1", "2", "0", "7"}) {
      ASSERT_TRUE(provider_.set(config::config_location_system, "tq.security.update_type", type));
      EXPECT_FALSE(updater.has_fiber()) << type;
    }
    EXPECT_EQ(read("tq.tqnet.update_state"), "0");
    const auto start = std::chrono::steady_clock::now();
    // With no fiber stop returns at its first check, so one second is a generous limit.
    updater.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  }
  // Types 0 and 2 took the force path.
  EXPECT_NE(contents().find("Update request (mode 0, user 0) ignored"), std::string::npos)
      << contents();
  // Once destroyed, its callback is gone: another change reaches nobody.
  EXPECT_TRUE(provider_.set(config::config_location_system, "tq.security.update_type", "2"));
}

}  // namespace
}  // namespace app
