#pragma once
// Small records the service core, the session host and the frontend share.

#include <cstdint>

#include "base/strings/string.h"

namespace config {
class config_provider_t;
}

namespace app {

// Asks for a session (backend) process to be started.
class process_start_info_t {
 public:
  static constexpr std::int32_t mode_normal = 0;
  static constexpr std::int32_t mode_elevated = 1;

  explicit process_start_info_t(std::int32_t mode = mode_normal) : mode_(mode) {}
  std::int32_t mode() const { return mode_; }
  std::int32_t state() const { return state_; }
  void set_state(std::int32_t state) { state_ = state; }

  // Carried, read by nobody.
  base::string_t first_text;
  base::string_t second_text;

 private:
  std::int32_t mode_;
  std::int32_t state_ = 0;
};

// Asked before a remote restart. "tq.restart.restore_bcd" has no meaning on
// this platform, so the answer is always no.
class restart_options_t {
 public:
  explicit restart_options_t(config::config_provider_t* provider) : provider_(provider) {}
  bool restore_bcd() const { return false; }
  config::config_provider_t* provider() const { return provider_; }

 private:
  config::config_provider_t* provider_;
};

}  // namespace app
