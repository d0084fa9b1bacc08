#include "service/handler/support_queue_link.h"

#include "app/ipc/ipc_process_table.h"
#include "app/ipc/ipc_role.h"
#include "service/core/service_core.h"
#include "supportqueue/queue_service.h"

namespace app {
namespace {

class core_support_queue_t final : public i_service_support_queue_t {
 public:
  explicit core_support_queue_t(service_core_t& core) : core_(core) {}

  void on_link_up(const ipc_process_info_t& process) override {
    if (session_queue_service_t* queue = core_.support_queue())
      queue->on_frontend_connected(process);
  }
  void on_link_down(const ipc_process_info_t& process) override {
    if (session_queue_service_t* queue = core_.support_queue())
      queue->on_frontend_disconnected(process.process.pid);
  }
  void on_command(const base::auto_acquire_t<session_queue_packet_t>& packet,
                  const ipc_process_info_t& sender) override {
    if (session_queue_service_t* queue = core_.support_queue()) queue->on_command(packet, sender);
  }

 private:
  service_core_t& core_;
};

}  // namespace

std::shared_ptr<i_service_support_queue_t> core_support_queue(service_core_t& core) {
  if (core.support_queue() == nullptr) return nullptr;
  return std::make_shared<core_support_queue_t>(core);
}

}  // namespace app
