// The service core's screen-recording service: it exists while
// "tq.features.screen_recording" is on, as a network service whose actor
// is a child of the main fiber, which listens to it.

#include "base/strings/text_number.h"
#include "channels/recording/screen_recording_service.h"
#include "config/store/config_item.h"
#include "config/store/config_provider.h"
#include "service/core/service_core.h"

namespace app {
namespace {

// The service's reports and commands go to the user's processes of a role.
class core_recording_processes_t : public i_recording_processes_t {
 public:
  explicit core_recording_processes_t(service_core_t& core) : core_(core) {}
  void send_to_processes(std::int32_t role, std::uint32_t user,
                         const recording_packet_ref_t& packet) override {
    core_.send_to_processes(role, user, packet, true);
  }

 private:
  service_core_t& core_;
};

bool feature_on(config::config_provider_t* provider) {
  return config::read_bool_setting(provider, "tq.features.screen_recording", false);
}

}  // namespace

void service_core_t::apply_screen_recording() {
  const bool on = options_.screen_recording.value_or(feature_on(provider()));
  if (on && !screen_recording_) {
    logger_.info("Screen recording on");
    if (!recording_processes_) {
      recording_processes_ = std::make_unique<core_recording_processes_t>(*this);
    }
    screen_recording_ = std::make_unique<screen_recording_service_t>(recording_processes_.get());
    screen_recording_->start();
    screen_recording_->add_listener(fiber::fiber_ref_t(fiber::current()));
  } else if (!on && screen_recording_) {
    logger_.info("Screen recording off");
    drop_screen_recording();
  }
}

void service_core_t::drop_screen_recording() {
  if (!screen_recording_) return;
  screen_recording_->remove_listener(fiber::fiber_ref_t(fiber::current()));
  screen_recording_->stop();
  screen_recording_.reset();
}

}  // namespace app
