#pragma once
// The handler's view of the service core's invitation service, which lives
// as long as the core's main loop.

#include <memory>

#include "service/handler/handler_components.h"

namespace app {

class service_core_t;

std::shared_ptr<i_invitation_service_t> core_invitations(service_core_t& core);

}  // namespace app
