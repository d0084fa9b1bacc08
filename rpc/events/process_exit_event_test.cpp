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
// /proc/<pid> is a link, moved at once to another prepared directory, so
// the watcher never sees a half-written state.
class process_watcher_reading_test : public platform::test::test_root_t {
 protected:
  void SetUp() override {
    test_root_t::SetUp();
    set_process_watcher_forced(true);
    set_process_watcher_interval(5);
    std::filesystem::create_directories(root_ / "proc");
  }
  void TearDown() override {
    set_process_watcher_forced(false);
    set_process_watcher_interval(0);
    test_root_t::TearDown();
  }
  // A directory standing for /proc/<pid>; a state of 0 makes its stat unreadable.
  std::string prepare(char state, std::uint64_t start_time) {
    const std::string name = "states/" + std::to_string(prepared_++);
    if (state == 0) {
      std::filesystem::create_directories(root_ / name / "stat");
    } else {
      write(name + "/stat", std::to_string(pid) + " (made up) " + state +
                                " 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 " +
                                std::to_string(start_time) + " 0 0\n");
    }
    return name;
  }
  void point_at(const std::string& name) {
    const std::filesystem::path link = root_ / "proc" / std::to_string(pid);
    const std::filesystem::path fresh = root_ / "proc" / "link.new";
    std::filesystem::create_directory_symlink(root_ / name, fresh);
    std::filesystem::rename(fresh, link);
  }
  void remove_process() { std::filesystem::remove(root_ / "proc" / std::to_string(pid)); }

  static constexpr std::uint32_t pid = 4000000;
  int prepared_ = 0;
};

TEST_F(process_watcher_reading_test, unreadable_stat_is_unknown_and_retried) {
  const std::string alive = prepare('S', 77);
  const std::string unreadable = prepare(0, 0);
  point_at(alive);
  base::auto_acquire_t<process_exit_event_t> event(new process_exit_event_t(pid));
  ASSERT_TRUE(event->polled());
  EXPECT_FALSE(readable_within(event->fd(), 50));
  // A stat that cannot be read (here a directory) says nothing of the process.
  point_at(unreadable);
  EXPECT_FALSE(readable_within(event->fd(), 100));
  // Readable again and the same process: still alive.
  point_at(alive);
  EXPECT_FALSE(readable_within(event->fd(), 50));
  // Gone: ended.
  remove_process();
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
  const std::string alive = prepare('S', 77);
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string ended = prepare(c.state, c.start_time);
    point_at(alive);
    base::auto_acquire_t<process_exit_event_t> event(new process_exit_event_t(pid));
    EXPECT_FALSE(readable_within(event->fd(), 30));
    point_at(ended);
    EXPECT_TRUE(readable_within(event->fd(), 5000));
  }
}

}  // namespace
}  // namespace quiver
