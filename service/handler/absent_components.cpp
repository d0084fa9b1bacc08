#include "base/logging/logger.h"
#include "protocol/service/message_packets.h"
#include "service/handler/handler_components.h"

namespace app {
namespace {

class absent_message_client_t : public i_message_client_t {
 public:
  void on_event(const message_event_packet_t& event) override {
    log_.debug("In-app message event %u: no message client in this build", unsigned{event.event});
  }

 private:
  base::logger_t log_{"service_handler"};
};

}  // namespace

std::unique_ptr<i_message_client_t> absent_message_client() {
  return std::make_unique<absent_message_client_t>();
}

}  // namespace app
