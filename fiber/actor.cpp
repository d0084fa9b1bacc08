#include "fiber/actor.h"

namespace fiber {

void actor_t::join() {
  fiber_ref_t held = actor_fiber_;
  if (!held) return;
  held->join();
  actor_fiber_.reset();
}

}  // namespace fiber
