/*
 * Checks that the descriptor is handed out unchanged and that direct waits are refused.
 */
#include "base/sync/fd_waitable.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(fd_waitable_test, hands_out_its_descriptor_for_every_worker) {
  fd_waitable_t waitable;
  EXPECT_FALSE(waitable.is_open());
  EXPECT_EQ(waitable.primary_fd(), -1);
  waitable.set_fd(7);
  waitable.set_worker_count(4);
  waitable.reset(2);
  EXPECT_TRUE(waitable.is_open());
  EXPECT_EQ(waitable.primary_fd(), 7);
  EXPECT_EQ(waitable.fd(0), 7);
  EXPECT_EQ(waitable.fd(3), 7);
  // The index is not checked against the worker count of 4, and reset() has not dropped the
  // descriptor.
  EXPECT_EQ(waitable.fd(99), 7);
}

TEST(fd_waitable_test, cannot_be_waited_on_directly) {
  fd_waitable_t waitable;
  // Descriptor 0 counts as open, so the error comes from waiting itself.
  waitable.set_fd(0);
  EXPECT_EQ(waitable.wait(), wait_error);
}

TEST(fd_waitable_death_test, timed_wait_ends_the_process) {
  // Runs the death test in a freshly started process instead of a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        fd_waitable_t waitable;
        waitable.wait_for(10);
      },
      "cannot be waited on by itself");
}

}  // namespace
}  // namespace base
