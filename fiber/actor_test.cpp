// The actor base: start state, join ends the held fiber and clears it.

#include "fiber/actor.h"

#include <gtest/gtest.h>

#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"

namespace fiber {
namespace {

class looping_actor_t : public actor_t {
 public:
  void start(scheduler_t* scheduler) {
    if (is_started()) return;
    adopt_fiber(spawn(scheduler, [this] {
      while (receive(true)) ++messages;
      ended = true;
    }));
  }
  int messages = 0;
  bool ended = false;
};

TEST(actor, join_ends_the_fiber_and_forgets_it) {
  scheduler_t scheduler;
  test::hang_guard_t guard(scheduler);
  base::auto_acquire_t<looping_actor_t> actor(new looping_actor_t);
  spawn(&scheduler, [&] {
    EXPECT_FALSE(actor->is_started());
    actor->join();  // nothing held: nothing happens
    actor->start(current_scheduler());
    ASSERT_TRUE(actor->is_started());
    fiber_t* first = actor->actor_fiber();
    actor->start(current_scheduler());
    EXPECT_EQ(actor->actor_fiber(), first);
    post(first, test::tag("x"));
    actor->join();
    EXPECT_TRUE(actor->ended);
    EXPECT_FALSE(actor->is_started());
    EXPECT_EQ(actor->messages, 1);
  });
  EXPECT_EQ(scheduler.run(), 0u);
}

}  // namespace
}  // namespace fiber
