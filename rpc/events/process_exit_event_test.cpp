#include "rpc/events/process_exit_event.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quiver {
namespace {

bool readable_within(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 1;
}

pid_t sleeper() {
  const pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  return child;
}

class process_exit_event_test : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { set_process_watcher_forced(GetParam()); }
  void TearDown() override { set_process_watcher_forced(false); }
};
INSTANTIATE_TEST_SUITE_P(exit_events, process_exit_event_test, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "watcher_thread" : "pidfd"; });

TEST_P(process_exit_event_test, an_ended_process_makes_every_event_readable) {
  base::auto_acquire_t<process_exit_event_t> none(new process_exit_event_t(0));
  EXPECT_FALSE(none->is_open());
  EXPECT_EQ(process_watcher_entries(), 0u);

  const pid_t child = sleeper();
  base::auto_acquire_t<process_exit_event_t> first(
      new process_exit_event_t(static_cast<std::uint32_t>(child)));
  base::auto_acquire_t<process_exit_event_t> second(
      new process_exit_event_t(static_cast<std::uint32_t>(child)));
  EXPECT_EQ(first->polled(), GetParam());
  EXPECT_EQ(process_watcher_entries(), GetParam() ? 2u : 0u);
  EXPECT_FALSE(readable_within(first->fd(), 20));
  ::kill(child, SIGKILL);
  EXPECT_TRUE(readable_within(first->fd(), 5000));
  EXPECT_TRUE(readable_within(second->fd(), 5000));
  ::waitpid(child, nullptr, 0);
  // A reused pid can never look alive: the event stays readable until reset.
  EXPECT_TRUE(readable_within(first->fd(), 0));
  first.reset();
  second.reset();
  EXPECT_EQ(process_watcher_entries(), 0u);  // the last one joined the watcher

  // Another user's running process counts as alive.
  base::auto_acquire_t<process_exit_event_t> init(new process_exit_event_t(1));
  EXPECT_FALSE(readable_within(init->fd(), 10));
}

}  // namespace
}  // namespace quiver
