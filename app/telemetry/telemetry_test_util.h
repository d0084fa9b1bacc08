#pragma once
// A settings provider for the telemetry tests: the real built-in defaults
// under system.conf, service.conf and user.conf in a directory of the test's own.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/logging/log_test_util.h"
#include "config/builtin/builtin_defaults.h"
#include "config/store/config_location.h"
#include "config/store/config_provider.h"
#include "config/store/file_layer.h"
#include "config/store/text_layer.h"

namespace app::test {

class telemetry_settings_t : public base::test::log_fixture {
 protected:
  void SetUp() override {
    log_fixture::SetUp();
    // The settings files' locks live among this user's objects: below the
    // test's own directory, never the machine's.
    ::setenv("KORVANE_ROOT", dir_.path().c_str(), 1);
    open_provider();
  }
  void TearDown() override {
    ::unsetenv("KORVANE_ROOT");
    log_fixture::TearDown();
  }

  // A provider as a restarted process builds it, over the same files.
  // The old one stays alive for what is still bound to it.
  void open_provider() {
    if (provider_) retired_.push_back(std::move(provider_));
    provider_ = std::make_unique<config::config_provider_t>();
    provider_->add_layer(config::config_location_defaults,
                         std::make_unique<config::config_text_layer_t>(defaults_.resource()));
    for (const auto& [location, name] : layers())
      provider_->add_layer(
          location, std::make_unique<config::config_file_layer_t>((dir_ / name).c_str(), false));
  }

  // Then open_provider() to read it.
  void write_layer(const char* name, const std::string& text) {
    base::test::write_file(dir_ / name, text);
  }

  std::string setting(const char* key) {
    base::string_t value;
    provider_->get(key, value);
    return value.c_str();
  }

  static std::vector<std::pair<std::int32_t, const char*>> layers() {
    return {{config::config_location_system, "system.conf"},
            {config::config_location_user, "user.conf"},
            {config::config_location_service, "service.conf"}};
  }

  config::builtin_text_t defaults_ = config::config_builtin_defaults();
  std::vector<std::unique_ptr<config::config_provider_t>> retired_;
  std::unique_ptr<config::config_provider_t> provider_;
};

}  // namespace app::test
