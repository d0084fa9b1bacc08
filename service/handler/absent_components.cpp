#include "base/error/result_codes.h"
#include "base/logging/logger.h"
#include "protocol/service/message_packets.h"
#include "service/handler/handler_components.h"

namespace app {
namespace {

class absent_online_monitor_t : public i_online_monitor_t {
 public:
  explicit absent_online_monitor_t(const fiber::fiber_ref_t& link) : link_(link) {}
  void query(const std::vector<std::uint32_t>& ids, std::uint64_t) override {
    // An empty list only ends the reports.
    if (ids.empty() || !link_) return;
    fiber::post(link_.get(), fiber::msg_ref_t(new state_update_msg_t(
                                 result_t::from_result_code(result_not_supported), {})));
  }

 private:
  fiber::fiber_ref_t link_;
};

class absent_message_client_t : public i_message_client_t {
 public:
  void on_event(const message_event_packet_t& event) override {
    log_.debug("In-app message event %u: no message client in this build", unsigned{event.type});
  }

 private:
  base::logger_t log_{"service_handler"};
};

}  // namespace

std::unique_ptr<i_online_monitor_t> absent_online_monitor(const fiber::fiber_ref_t& link) {
  return std::make_unique<absent_online_monitor_t>(link);
}

std::unique_ptr<i_message_client_t> absent_message_client() {
  return std::make_unique<absent_message_client_t>();
}

}  // namespace app
