#pragma once
// The settings the overlays read: the frame's defaults (mode on unless the
// test says otherwise) under a user file of the test's own.

#include <memory>
#include <string>

#include "base/files/temp_dir_test_util.h"
#include "config/store/config_provider.h"
#include "config/store/file_layer.h"
#include "config/store/text_layer.h"

namespace ui::testing {

class overlay_settings_t {
 public:
  explicit overlay_settings_t(const char* mode = "1")
      : defaults_(std::string("tq.features.screen_frame=true\n"
                              "tq.privacy.screen_frame.mode=") +
                  mode +
                  "\n"
                  "tq.privacy.screen_frame.color.watched=#EF443B80\n"
                  "tq.privacy.screen_frame.color.default=#DDDDDD\n"
                  "tq.privacy.screen_frame.width=5\n"
                  "tq.image.mac_retina=true\n") {
    provider.add_layer(config::config_location_defaults,
                       std::make_unique<config::config_text_layer_t>(
                           defaults_.data(), static_cast<std::uint32_t>(defaults_.size())));
    provider.add_layer(
        config::config_location_user,
        std::make_unique<config::config_file_layer_t>((dir_.path() + "/user.conf").c_str(), false));
  }

 private:
  const std::string defaults_;
  base::test::temp_dir_t dir_;

 public:
  config::config_provider_t provider;
};

}  // namespace ui::testing
