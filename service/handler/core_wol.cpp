#include "service/handler/core_wol.h"

#include "service/core/service_core.h"

namespace app {
namespace {

class core_wol_t : public i_wol_service_t {
 public:
  explicit core_wol_t(service_core_t& core) : core_(core) {}
  void post_request(const tqnet::packet_ref_t& request, const fiber::fiber_ref_t& reply) override {
    if (i_wol_host_t* service = core_.wol()) service->post_request(request, reply);
  }

 private:
  service_core_t& core_;
};

}  // namespace

std::shared_ptr<i_wol_service_t> core_wol(service_core_t& core) {
  return std::make_shared<core_wol_t>(core);
}

}  // namespace app
