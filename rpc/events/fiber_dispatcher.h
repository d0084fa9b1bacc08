#pragma once
// The host of a runtime inside a fiber: leaves the waiting to the fiber
// scheduler. Descriptors join the scheduler's wait set, a fired event comes
// back as a signal_msg_t, and wait is a receive of the fiber's next message.

#include "rpc/events/dispatcher.h"

namespace quiver {

// For the calling fiber.
dispatcher_ref_t make_fiber_dispatcher();

}  // namespace quiver
