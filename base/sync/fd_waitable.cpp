/*
 * Refuses direct waits; the timed form has no return statement because explode() does not come
 * back.
 */
#include "base/sync/fd_waitable.h"

namespace base {

fd_waitable_t::fd_waitable_t() : logger_("fd_waitable") {}

std::int32_t fd_waitable_t::wait() { return wait_error; }

std::int32_t fd_waitable_t::wait_for(std::uint32_t milliseconds) {
  logger_.explode("a descriptor waitable cannot be waited on by itself (fd %d, %u ms)", fd_,
                  milliseconds);
}

}  // namespace base
