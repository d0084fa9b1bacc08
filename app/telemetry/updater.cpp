/*
 * Binds the update settings to the system layer and turns a change of the update type into a force
 * or a stop. The update type item is the one given a callback, so it is the one setting whose
 * change runs code here. Force ends at its enabled_ check, and stop ends early when there is no
 * fiber.
 */
#include "app/telemetry/updater.h"

#include "config/store/config_location.h"

namespace app {

namespace {
constexpr int32_t system_layer = config::config_location_system;
}

updater_t::updater_t(service_core_t* core, tqnet::main_relay_conn_t* relay,
                     config::config_provider_t* provider)
    : logger_("updater"),
      core_(core),
      relay_(relay),
      provider_(provider),
      update_type_(provider, system_layer, "tq.security.update_type",
                   config::config_callback_t(this, &updater_t::on_update_type_changed)),
      update_channel_(provider, system_layer, "tq.security.update_channel"),
      update_state_(provider, system_layer, "tq.tqnet.update_state"),
      last_auto_update_(provider, system_layer, "tq.tqnet.last_auto_update"),
      cur_version_(provider, system_layer, "tq.tqnet.cur_version"),
      check_interval_(provider, system_layer, "tq.security.update_check_interval"),
      activity_interval_(provider, system_layer, "tq.security.update_activity_interval"),
      activity_recheck_interval_(provider, system_layer,
                                 "tq.security.update_activity_recheck_interval") {
  (void)core_;
  (void)relay_;
  (void)provider_;
}

// The setting items are declared after fiber_ and so are destroyed before it; stopping here joins
// a fiber while they still exist.
updater_t::~updater_t() { stop(); }

void updater_t::force(uint32_t mode, uint32_t user_id) {
  if (!enabled_) {
    logger_.debug("Update request (mode %u, user %u) ignored: updates are off", mode, user_id);
    return;
  }
}

void updater_t::on_update_type_changed() {
  uint32_t type = 0;
  try {
    type = update_type_.get();
  } catch (const base::exception_t&) {
    return;  // logged by the item
  }
  if (type == 0 || type == 2) {
    force(0, 0);
  } else if (type == 1) {
    stop();
  }
}

void updater_t::stop() {
  // Makes a repeated stop harmless: the reset below leaves fiber_ empty, so the destructor's call
  // after an earlier stop returns here.
  if (!fiber_) return;
  fiber_->join();
  fiber_.reset();
}

}  // namespace app
