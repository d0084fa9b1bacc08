#include "ui/session/info/system_info_request.h"

#include <utility>

namespace ui {

system_info_request_t::system_info_request_t(platform::main_queue_t& queue,
                                             std::weak_ptr<receiver_t> receiver)
    : queue_(queue), receiver_(std::move(receiver)) {}

void system_info_request_t::on_system_information(const base::system_info_t& record) {
  system_info_t copy = system_info_t::from_record(record);
  queue_.post([receiver = receiver_, copy = std::move(copy)] {
    if (const std::shared_ptr<receiver_t> live = receiver.lock()) (*live)(copy);
  });
}

}  // namespace ui
