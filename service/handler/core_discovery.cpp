#include "service/handler/core_discovery.h"

#include "netservices/discovery/discovery_service.h"
#include "service/core/service_core.h"

namespace app {
namespace {

class core_discovery_t : public i_discovery_t {
 public:
  explicit core_discovery_t(service_core_t& core) : core_(core) {}

  std::uint32_t state() override {
    discovery_service_t* service = core_.discovery();
    return service != nullptr ? service->state() : discovery_engine_t::stopped;
  }
  std::vector<discovery_host_t> hosts() override {
    discovery_service_t* service = core_.discovery();
    return service != nullptr ? service->hosts().hosts() : std::vector<discovery_host_t>();
  }
  void switch_on() override {
    if (discovery_service_t* service = core_.discovery()) service->enable();
  }
  void switch_off() override {
    if (discovery_service_t* service = core_.discovery()) service->disable();
  }
  void subscribe(std::uint32_t user) override { core_.subscribe_discovery(user); }
  void take_identity(const user_identity_t& identity) override {
    if (discovery_service_t* service = core_.discovery()) service->set_identity(identity);
  }

 private:
  service_core_t& core_;
};

}  // namespace

std::shared_ptr<i_discovery_t> core_discovery(service_core_t& core) {
  return std::make_shared<core_discovery_t>(core);
}

}  // namespace app
