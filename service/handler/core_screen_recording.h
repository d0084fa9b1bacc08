#pragma once
// The handler's view of the service core's screen-recording service, which
// comes and goes with its setting: every call finds the current one.

#include <memory>

#include "service/handler/handler_components.h"

namespace app {

class service_core_t;

std::shared_ptr<i_screen_recording_t> core_screen_recording(service_core_t& core);

}  // namespace app
