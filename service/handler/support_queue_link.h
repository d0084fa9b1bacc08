#pragma once
// The links' way to the core's support queue.

#include <memory>

#include "service/handler/handler_components.h"

namespace app {

class service_core_t;

// Null while the core has no support queue.
std::shared_ptr<i_service_support_queue_t> core_support_queue(service_core_t& core);

}  // namespace app
