/*
 * Ties a handler's registration with the dispatcher to the component's start and stop.
 */
#include "base/sync/wait_handler.h"

#include "base/dispatch/event_dispatcher.h"

namespace base {

wait_handler_t::wait_handler_t(event_dispatcher_t* dispatcher, waitable_t* waitable,
                               const callable_t& handler, bool one_shot, bool final_worker)
    : dispatch_component_t(dispatcher),
      logger_("wait_handler"),
      waitable_(waitable),
      handler_(handler),
      one_shot_(one_shot),
      final_worker_(final_worker) {}

wait_handler_t::~wait_handler_t() = default;

void wait_handler_t::on_start() {
  // Cleared before registering: once added, a worker may call claim, and a 1 left from the last
  // run would refuse it.
  claimed_.exchange(0u);
  dispatcher()->add_handler(this);
}

void wait_handler_t::on_stop() { dispatcher()->remove_handler(this); }

}  // namespace base
