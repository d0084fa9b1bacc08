#pragma once
// Base of objects that run on a fiber of their own (connections, managers):
// a reference count and the holder of that fiber. A derived start() spawns
// the fiber and hands it to adopt_fiber(); join() ends it and waits.

#include "base/memory/acquirable.h"
#include "fiber/fiber.h"

namespace fiber {

class actor_t : public base::acquirable_t {
 public:
  actor_t() = default;
  ~actor_t() override = default;
  actor_t(const actor_t&) = delete;
  actor_t& operator=(const actor_t&) = delete;

  bool is_started() const { return actor_fiber_.get() != nullptr; }
  // Asks the held fiber to quit and waits (on the calling fiber) until it
  // has ended; then lets go of it. Nothing when no fiber is held.
  void join();
  fiber_t* actor_fiber() const { return actor_fiber_.get(); }

 protected:
  void adopt_fiber(const fiber_ref_t& fiber) { actor_fiber_ = fiber; }

 private:
  fiber_ref_t actor_fiber_;
};

}  // namespace fiber
