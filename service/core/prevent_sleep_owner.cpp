// The service core's hold on the machine's sleep: taken while
// "tq.service.prevent_sleep" is on, so a machine people reach from afar
// does not suspend under them, and let go at tear-down.

#include "config/store/config_item.h"
#include "config/store/config_provider.h"
#include "platform/power/sleep_inhibitor.h"
#include "service/core/service_core.h"

namespace app {

void service_core_t::apply_prevent_sleep() {
  const bool on = config::read_bool_setting(provider(), "tq.service.prevent_sleep", false);
  if (on && !(sleep_inhibitor_ && sleep_inhibitor_->held())) {
    if (!sleep_inhibitor_) {
      sleep_inhibitor_ = platform::make_logind_sleep_inhibitor({}, 2000, "Korvane service running");
    }
    if (sleep_inhibitor_->hold(false)) {
      logger_.info("Holding off system sleep");
    } else {
      logger_.warning("System sleep cannot be held off: logind refused or did not answer");
    }
  } else if (!on) {
    release_prevent_sleep();
  }
}

void service_core_t::release_prevent_sleep() {
  if (!sleep_inhibitor_ || !sleep_inhibitor_->held()) return;
  logger_.info("System sleep allowed again");
  sleep_inhibitor_->release();
}

}  // namespace app
