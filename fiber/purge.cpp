#include "fiber/purge.h"

#include "fiber/deferred_messages.h"
#include "fiber/fiber.h"

namespace fiber::detail {

std::uint32_t purge_if(fiber_t* fiber, purge_test_t test, const void* owner) {
  if (!fiber) return 0;
  std::uint32_t dropped = 0;
  deferred_messages_t kept(fiber);
  for (msg_ref_t msg = fiber->pop_message(false); msg; msg = fiber->pop_message(false)) {
    if (test(msg.get(), owner))
      ++dropped;
    else
      kept.defer(msg);
  }
  return dropped;
}

}  // namespace fiber::detail
