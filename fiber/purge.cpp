#include "fiber/purge.h"

#include "fiber/fiber.h"
#include "fiber/message_queue.h"

namespace fiber::detail {

std::uint32_t purge_if(fiber_t* fiber, purge_test_t test, const void* owner) {
  if (!fiber) return 0;
  // Messages parked by a wait go too: their object may be gone by the time
  // the wait ends, and a new one at the same address would take them.
  message_queue_t dropped;
  return fiber->take_queued_if(test, owner, dropped);
}

}  // namespace fiber::detail
