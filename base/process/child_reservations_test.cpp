#include "base/process/child_reservations.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

pid_t ended_child() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(7);
  // Ended (a zombie) once a peek sees it.
  for (int i = 0; i < 500; ++i) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pid;
}

TEST(child_reservations, a_reserved_child_is_left_to_its_waiter_and_others_are_reaped) {
  const pid_t mine = ended_child();
  ASSERT_GT(mine, 0);
  ASSERT_TRUE(base::reserve_child(mine));
  EXPECT_EQ(base::reap_unreserved_children(), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(mine, &status, WNOHANG), mine);
  EXPECT_EQ(WEXITSTATUS(status), 7);
  base::release_child(mine);

  const pid_t other = ended_child();
  EXPECT_EQ(base::reap_unreserved_children(), 1);
  EXPECT_EQ(::waitpid(other, &status, WNOHANG), -1);  // already taken
}

TEST(child_reservations, nothing_is_reaped_while_a_spawn_is_pending) {
  const pid_t child = ended_child();
  {
    base::spawn_pending_t pending;
    EXPECT_EQ(base::reap_unreserved_children(), 0);
  }
  EXPECT_EQ(base::reap_unreserved_children(), 1);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, WNOHANG), -1);
  EXPECT_FALSE(base::reserve_child(0));
}

}  // namespace
