#include "service/handler/core_screen_recording.h"

#include "channels/recording/screen_recording_service.h"
#include "protocol/service/screen_recording_packets.h"
#include "service/core/service_core.h"

namespace app {
namespace {

class core_screen_recording_t : public i_screen_recording_t {
 public:
  explicit core_screen_recording_t(service_core_t& core) : core_(core) {}

  // The service counts a user's clients by their registration request.
  void on_process_connected(std::uint32_t) override {}

  bool accept(const tqnet::packet_t& request, std::uint32_t link_uid) override {
    screen_recording_service_t* service = core_.screen_recording();
    const auto* packet = dynamic_cast<const screen_recording_packet_t*>(&request);
    return service != nullptr && packet != nullptr && service->handle_request(*packet, link_uid);
  }

  // The session's end is its capturing host's end.
  void on_session_ended(std::uint32_t user) override {
    if (screen_recording_service_t* service = core_.screen_recording()) {
      service->on_host_changed(user, nullptr);
    }
  }

 private:
  service_core_t& core_;
};

}  // namespace

std::shared_ptr<i_screen_recording_t> core_screen_recording(service_core_t& core) {
  return std::make_shared<core_screen_recording_t>(core);
}

}  // namespace app
