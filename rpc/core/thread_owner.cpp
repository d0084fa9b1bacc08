#include "rpc/core/thread_owner.h"

#include "base/logging/logger.h"
#include "base/threading/fiber_id.h"
#include "base/threading/thread_id.h"
#include "rpc/core/except.h"

namespace quiver {

thread_owner_t::thread_owner_t(const base::string_t& object_name)
    : name(object_name), thread_id(base::current_thread_id32()), fiber_id(fiber::current_id()) {}

bool thread_owner_t::is_current() const {
  return base::current_thread_id32() == thread_id && fiber::current_id() == fiber_id;
}

void thread_owner_t::check(const char* method) const {
  if (is_current()) return;
  base::logger_t logger(name);
  logger.error("%s called off the owning thread %u, fiber %u", method, thread_id, fiber_id);
  throw except_t(rc::thread_assertion_failure);
}

}  // namespace quiver
