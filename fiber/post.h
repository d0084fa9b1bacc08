#pragma once
// Posting to a fiber's mailbox, apart from the fiber class, so a queue can
// hand its messages on without knowing the fiber.

#include "fiber/msg.h"

namespace fiber {

class fiber_t;

// Any thread. The caller keeps its reference; the mailbox takes its own.
void post(fiber_t* fiber, const msg_ref_t& msg);

}  // namespace fiber
