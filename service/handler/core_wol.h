#pragma once
// The handler's view of the service core's Wake-on-LAN service, which lives
// as long as the core's main loop.

#include <memory>

#include "service/handler/handler_components.h"

namespace app {

class service_core_t;

std::shared_ptr<i_wol_service_t> core_wol(service_core_t& core);

}  // namespace app
