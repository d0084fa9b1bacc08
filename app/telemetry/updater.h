#pragma once
// The service's updater, present but switched off: it binds the update
// settings (others read them, e.g. the current version) and accepts force
// requests and changes of the update type, none of which checks, downloads
// or installs anything. Nothing in the program turns it on.

#include <cstdint>

#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "config/store/config_item.h"
#include "fiber/fiber.h"

namespace tqnet {
class main_relay_conn_t;
}

namespace app {

class service_core_t;

class updater_t {
 public:
  // None of the three is owned; the service's main fiber builds the updater
  // at its start and destroys it when it ends.
  updater_t(service_core_t* core, tqnet::main_relay_conn_t* relay,
            config::config_provider_t* provider);
  ~updater_t();
  updater_t(const updater_t&) = delete;
  updater_t& operator=(const updater_t&) = delete;

  // A client's update request (mode, the console user's uid). Switched off:
  // nothing happens beyond a debug line.
  void force(uint32_t mode, uint32_t user_id);
  // "tq.security.update_type" changed: 0 or 2 force, 1 stops, others nothing.
  void on_update_type_changed();
  // Joins and drops the updater fiber; there never is one while switched off.
  void stop();

  bool enabled() const { return enabled_; }
  bool has_fiber() const { return fiber_.get() != nullptr; }

 private:
  base::logger_t logger_;
  service_core_t* core_;
  tqnet::main_relay_conn_t* relay_;
  config::config_provider_t* provider_;
  bool enabled_ = false;
  fiber::fiber_ref_t fiber_;

  config::config_item_t<uint32_t> update_type_;
  config::config_item_t<base::string_t> update_channel_;
  config::config_item_t<uint32_t> update_state_;
  config::config_item_t<uint64_t> last_auto_update_;
  config::config_item_t<uint64_t> cur_version_;
  config::config_item_t<uint32_t> check_interval_;
  config::config_item_t<uint32_t> activity_interval_;
  config::config_item_t<uint32_t> activity_recheck_interval_;
};

}  // namespace app
