#include "base/process/process_watcher.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using base::process_exit_event_t;
using base::process_watcher_t;
using base::upid_t;
using clock_type = std::chrono::steady_clock;

// A child that runs until it is told to end.
class child_t {
 public:
  child_t() {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::pause();
      ::_exit(0);
    }
  }
  ~child_t() { end(); }
  upid_t handle() const { return upid_t(static_cast<std::uint32_t>(pid_)); }
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Threads of this process with the given name.
int threads_named(const std::string& name) {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string text;
    if (std::getline(comm, text) && text == name) ++count;
  }
  return count;
}

// The watcher signals the event's pipe; wait sets wait on that descriptor.
bool signalled_within(process_exit_event_t& event, int ms) {
  pollfd entry{event.primary_fd(), POLLIN, 0};
  return ::poll(&entry, 1, ms) == 1;
}

TEST(process_watcher, reports_an_ended_child_within_the_interval) {
  child_t child;
  process_exit_event_t event(child.handle());
  ASSERT_NE(process_watcher_t::current(), nullptr);
  EXPECT_TRUE(process_watcher_t::current()->is_running());
  EXPECT_FALSE(signalled_within(event, 100));
  const auto ended = clock_type::now();
  child.end();
  EXPECT_TRUE(signalled_within(event, 3000));
  EXPECT_LT(clock_type::now() - ended, std::chrono::milliseconds(2600));
}

TEST(process_watcher, an_already_ended_process_is_signalled_by_the_first_round) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) ::_exit(0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  process_exit_event_t event{upid_t(static_cast<std::uint32_t>(pid))};
  EXPECT_TRUE(signalled_within(event, 1000));
}

TEST(process_watcher, two_events_for_one_process_are_both_signalled) {
  child_t child;
  process_exit_event_t first(child.handle());
  process_exit_event_t second(child.handle());
  EXPECT_EQ(process_watcher_t::current()->watch_count(), 2u);
  child.end();
  EXPECT_TRUE(signalled_within(first, 3000));
  EXPECT_TRUE(signalled_within(second, 3000));
}

TEST(process_watcher, watcher_lives_while_handles_are_registered) {
  ASSERT_EQ(process_watcher_t::registration_count(), 0);
  EXPECT_EQ(process_watcher_t::current(), nullptr);
  child_t child;
  {
    // Without a process nothing registers.
    process_exit_event_t empty;
    EXPECT_EQ(process_watcher_t::registration_count(), 0);
    EXPECT_EQ(process_watcher_t::current(), nullptr);
  }
  auto kept = std::make_unique<process_exit_event_t>(child.handle());
  EXPECT_EQ(process_watcher_t::registration_count(), 1);
  { process_exit_event_t empty; }
  EXPECT_EQ(process_watcher_t::registration_count(), 1);
  ASSERT_NE(process_watcher_t::current(), nullptr);
  EXPECT_TRUE(process_watcher_t::current()->is_running());
  EXPECT_EQ(threads_named("proc"), 1);

  // The last one stops the "proc" thread promptly and deletes the watcher.
  const auto start = clock_type::now();
  kept.reset();
  EXPECT_LT(clock_type::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(process_watcher_t::registration_count(), 0);
  EXPECT_EQ(process_watcher_t::current(), nullptr);
  // A joined thread may linger in the task list for a moment after its exit.
  for (int i = 0; i < 100 && threads_named("proc") != 0; ++i) ::usleep(10 * 1000);
  EXPECT_EQ(threads_named("proc"), 0);

  // A later watch starts it again.
  process_exit_event_t again(child.handle());
  EXPECT_EQ(threads_named("proc"), 1);
}

TEST(process_watcher, set_process_moves_the_registration) {
  child_t first;
  child_t second;
  process_exit_event_t event(first.handle());
  event.set_process(second.handle());
  EXPECT_TRUE(event.process() == second.handle());
  EXPECT_EQ(process_watcher_t::registration_count(), 1);
  first.end();
  EXPECT_FALSE(signalled_within(event, 2500));
  second.end();
  EXPECT_TRUE(signalled_within(event, 3000));
  event.set_process(upid_t());
  EXPECT_EQ(process_watcher_t::registration_count(), 0);
}

TEST(process_watcher, polling_waits) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) ::_exit(0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  process_exit_event_t ended{upid_t(static_cast<std::uint32_t>(pid))};
  EXPECT_EQ(ended.wait(), base::wait_signalled);
  EXPECT_EQ(ended.wait_for(0), base::wait_signalled);

  // A living process: one 2-second step, then timed out.
  process_exit_event_t self{upid_t(base::current_pid())};
  const auto start = clock_type::now();
  EXPECT_EQ(self.wait_for(1), base::wait_timed_out);
  const auto took = clock_type::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(1900));
  EXPECT_LT(took, std::chrono::milliseconds(3500));
}

TEST(process_watcher, a_reused_pid_is_another_process) {
  const upid_t self(base::current_pid());
  const std::optional<std::uint64_t> start = base::process_start_time(self);
  ASSERT_TRUE(start.has_value());
  EXPECT_TRUE(base::is_same_process_alive(self, start));
  EXPECT_TRUE(base::is_same_process_alive(self, std::nullopt));
  // The same pid with another start time: the process we knew has gone.
  EXPECT_FALSE(base::is_same_process_alive(self, *start + 1));
}

TEST(process_watcher, unreadable_start_time_is_not_an_ended_process) {
  const upid_t self(base::current_pid());
  const std::optional<std::uint64_t> start = base::process_start_time(self);
  ASSERT_TRUE(start.has_value());
  // No descriptor can be opened for the moment: /proc/<pid>/stat cannot be
  // read, while kill(pid, 0) still says the process lives.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit none = saved;
  none.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  const bool alive = base::is_same_process_alive(self, start);
  const bool other_alive = base::is_same_process_alive(self, *start + 1);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_TRUE(alive);
  // "Cannot tell" holds for a start time that differs too: the next round,
  // with the file readable again, decides.
  EXPECT_TRUE(other_alive);
  EXPECT_FALSE(base::is_same_process_alive(self, *start + 1));
}

}  // namespace
