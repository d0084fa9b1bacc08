#include "service/handler/core_invitations.h"

#include "service/core/service_core.h"

namespace app {
namespace {

class core_invitations_t : public i_invitation_service_t {
 public:
  explicit core_invitations_t(service_core_t& core) : core_(core) {}
  void handle(const base::auto_acquire_t<invitation_packet_t>& packet,
              const fiber::fiber_ref_t& requester) override {
    if (i_invitation_host_t* service = core_.invitations()) {
      service->on_client_packet(packet, requester);
    }
  }

 private:
  service_core_t& core_;
};

}  // namespace

std::shared_ptr<i_invitation_service_t> core_invitations(service_core_t& core) {
  return std::make_shared<core_invitations_t>(core);
}

}  // namespace app
