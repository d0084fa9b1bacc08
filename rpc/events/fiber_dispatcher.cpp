#include "rpc/events/fiber_dispatcher.h"

#include "rpc/core/except.h"

namespace quiver {

dispatcher_ref_t make_fiber_dispatcher() { throw except_t(rc::e_notimpl); }

}  // namespace quiver
