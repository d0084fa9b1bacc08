#include "rpc/events/process_exit_event.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/root_test_util.h"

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

// A /proc of the test's own: what the watcher reads of a made-up process.
class process_watcher_reading_test : public platform::test::test_root_t {
 protected:
  void SetUp() override {
    test_root_t::SetUp();
    set_process_watcher_forced(true);
    set_process_watcher_interval(5);
  }
  void TearDown() override {
    set_process_watcher_forced(false);
    set_process_watcher_interval(0);
    test_root_t::TearDown();
  }
  std::filesystem::path stat_path() const { return root_ / "proc" / std::to_string(pid) / "stat"; }
  void write_stat(char state, std::uint64_t start_time) {
    std::error_code ignored;
    std::filesystem::remove_all(stat_path(), ignored);
    write("proc/" + std::to_string(pid) + "/stat", std::to_string(pid) + " (made up) " + state +
                                                       " 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 " +
                                                       std::to_string(start_time) + " 0 0\n");
  }
  static constexpr std::uint32_t pid = 4000000;
};

TEST_F(process_watcher_reading_test, unreadable_stat_is_unknown_and_retried) {
  write_stat('S', 77);
  base::auto_acquire_t<process_exit_event_t> event(new process_exit_event_t(pid));
  ASSERT_TRUE(event->polled());
  EXPECT_FALSE(readable_within(event->fd(), 50));
  // A stat that cannot be read (here a directory) says nothing of the process.
  std::filesystem::remove(stat_path());
  std::filesystem::create_directory(stat_path());
  EXPECT_FALSE(readable_within(event->fd(), 100));
  // Readable again and the same process: still alive.
  write_stat('S', 77);
  EXPECT_FALSE(readable_within(event->fd(), 50));
  // Gone: ended.
  std::filesystem::remove_all(root_ / "proc");
  EXPECT_TRUE(readable_within(event->fd(), 5000));
}

TEST_F(process_watcher_reading_test, what_ends_a_watched_process) {
  struct case_t {
    const char* what;
    char state;
    std::uint64_t start_time;
  };
  const case_t cases[] = {
      {"a zombie", 'Z', 77},
      {"another process under the pid", 'S', 78},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    write_stat('S', 77);
    base::auto_acquire_t<process_exit_event_t> event(new process_exit_event_t(pid));
    EXPECT_FALSE(readable_within(event->fd(), 30));
    write_stat(c.state, c.start_time);
    EXPECT_TRUE(readable_within(event->fd(), 5000));
  }
}

}  // namespace
}  // namespace quiver
