#include "fiber/deferred_messages.h"

#include "fiber/fiber.h"

namespace fiber {

deferred_messages_t::deferred_messages_t() : logger_("fiber_deferred"), fiber_(current()) {
  if (!fiber_) logger_.explode("deferred messages outside a fiber");
}

deferred_messages_t::deferred_messages_t(fiber_t* fiber)
    : logger_("fiber_deferred"), fiber_(fiber) {}

deferred_messages_t::~deferred_messages_t() { repost(); }

void deferred_messages_t::defer(const msg_ref_t& msg) {
  if (!msg) logger_.explode("deferring an empty message");
  queue_.push(msg);
}

void deferred_messages_t::repost() { queue_.post_all(fiber_); }

}  // namespace fiber
