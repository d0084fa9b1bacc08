#include "base/process/named_event.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/process/ipc_test_util.h"
#include "platform/object_home.h"
#include "platform/root_test_util.h"

namespace {

namespace fs = std::filesystem;
using base::named_event_t;
using base::test::segment_cleanup_t;
using base::test::unique_object_name;

// FIFOs go to this user's object directory in a file-system root of the
// test's own.
class named_event_root_t : public platform::test::test_root_t {
 protected:
  void SetUp() override {
    test_root_t::SetUp();
    share_with_other_users();
    name_ = unique_object_name("evt");
  }
  std::string home() const { return platform::object_home(::geteuid()).path; }
  void TearDown() override {
    base::shared_memory_t::unlink(name_.with_suffix("event_mtx"));
    test_root_t::TearDown();
  }
  std::string fifo(int index) const {
    return home() + "/" + std::string(name_.plain_name().c_str()) + "_subevt_" +
           std::to_string(index);
  }

  base::system_object_name_t name_;
};

TEST_F(named_event_root_t, new_event_is_closed_and_named_unknown) {
  named_event_t event;
  EXPECT_FALSE(event.is_open());
  EXPECT_EQ(event.name().name(), base::string_t("unknown"));
}

TEST_F(named_event_root_t, open_makes_fifo_0_owner_only) {
  named_event_t event;
  ASSERT_TRUE(event.open(name_));
  EXPECT_TRUE(event.is_open());
  EXPECT_EQ(std::string(event.fifo_path(0).c_str()), fifo(0));
  struct stat st {};
  ASSERT_EQ(::lstat(fifo(0).c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_GE(event.primary_fd(), 0);
  EXPECT_EQ(event.fd(0), event.primary_fd());
  event.close();
  EXPECT_FALSE(event.is_open());
  // The file stays, and a later open reuses it.
  EXPECT_EQ(::lstat(fifo(0).c_str(), &st), 0);
  ASSERT_TRUE(event.open(name_));
}

TEST_F(named_event_root_t, fifo_path_of_the_documented_example) {
  named_event_t event;
  ASSERT_TRUE(event.open(base::system_object_name_t("tq", "backend_started")));
  EXPECT_EQ(std::string(event.fifo_path(0).c_str()), home() + "/tq_backend_started_subevt_0");
  event.close();
  base::shared_memory_t::unlink(base::system_object_name_t("tq", "backend_started_event_mtx"));
}

TEST_F(named_event_root_t, signals_accumulate) {
  named_event_t event;
  ASSERT_TRUE(event.open(name_));
  for (int i = 0; i < 3; ++i) event.signal();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(event.wait_for(1000), base::wait_signalled) << i;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(event.wait_for(100), base::wait_timed_out);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
}

TEST_F(named_event_root_t, signal_from_another_process_wakes_a_wait) {
  named_event_t event;
  ASSERT_TRUE(event.open(name_));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    named_event_t other;
    if (!other.open(name_)) ::_exit(2);
    ::usleep(100 * 1000);
    other.signal();
    ::_exit(0);
  }
  EXPECT_EQ(event.wait_for(10000), base::wait_signalled);
  EXPECT_EQ(base::test::child_exit_code(child), 0);
  EXPECT_EQ(event.wait_for(50), base::wait_timed_out);
}

TEST_F(named_event_root_t, worker_count_adds_numbered_fifos) {
  named_event_t event;
  ASSERT_TRUE(event.open(name_));
  event.set_worker_count(1);  // already there: logged, nothing else
  EXPECT_FALSE(fs::exists(fifo(1)));
  event.set_worker_count(3);
  EXPECT_TRUE(fs::is_fifo(fifo(1)));
  EXPECT_TRUE(fs::is_fifo(fifo(2)));
  EXPECT_FALSE(fs::exists(fifo(3)));
  EXPECT_NE(event.fd(1), event.fd(2));

  // Signals fill FIFO 0 first; reset consumes one byte of a worker's FIFO.
  event.signal();
  char byte = 0;
  EXPECT_EQ(::read(event.fd(1), &byte, 1), -1);
  EXPECT_EQ(::read(event.fd(0), &byte, 1), 1);
  EXPECT_EQ(byte, '*');
  event.signal();
  event.reset(0);
  EXPECT_EQ(::read(event.fd(0), &byte, 1), -1);
}

TEST_F(named_event_root_t, a_full_fifo_passes_signals_on) {
  named_event_t event;
  ASSERT_TRUE(event.open(name_));
  event.set_worker_count(2);
  const int capacity = ::fcntl(event.fd(0), F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  for (int i = 0; i < capacity + 2; ++i) event.signal();
  char buffer[8];
  EXPECT_EQ(::read(event.fd(1), buffer, sizeof buffer), 2);
  // With every FIFO full the signal is dropped, not failed.
  const int capacity1 = ::fcntl(event.fd(1), F_GETPIPE_SZ);
  for (int i = 0; i < capacity1 + 5; ++i) event.signal();
}

TEST_F(named_event_root_t, foreign_objects_at_the_fifo_path_are_refused) {
  // A regular file, and a link to a FIFO elsewhere.
  std::ofstream(fifo(0)) << "planted";
  named_event_t event;
  EXPECT_FALSE(event.open(name_));
  EXPECT_FALSE(event.is_open());
  fs::remove(fifo(0));
  const std::string elsewhere = (root_ / "elsewhere").string();
  ASSERT_EQ(::mkfifo(elsewhere.c_str(), 0600), 0);
  fs::create_symlink(elsewhere, fifo(0));
  EXPECT_FALSE(event.open(name_));
  fs::remove(fifo(0));
  EXPECT_TRUE(event.open(name_));
}

// Root opens another user's event only inside that user's directory as it
// checked it: the user swapping the directory for a link to one of root's
// (with a FIFO of root's under the event's name) never gets root to open
// root's FIFO.
TEST_F(named_event_root_t, a_users_directory_swapped_for_a_link_never_leads_root_elsewhere) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act for another user";
  constexpr std::uint32_t user = 65534;
  const std::string home = (root_ / "tmp/korvane-65534").string();
  const std::string file = std::string(name_.plain_name().c_str()) + "_subevt_0";
  // The user's event, made by the user.
  const pid_t maker = ::fork();
  ASSERT_GE(maker, 0);
  if (maker == 0) {
    named_event_t own;
    const bool made = ::setgid(user) == 0 && ::setuid(user) == 0 && own.open(name_, 0600);
    ::_exit(made ? 0 : 1);
  }
  ASSERT_EQ(base::test::child_exit_code(maker), 0);
  const std::string decoy = (root_ / "decoy").string();
  ASSERT_EQ(::mkdir(decoy.c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((decoy + "/" + file).c_str(), 0600), 0);
  struct stat decoy_st {};
  ASSERT_EQ(::stat((decoy + "/" + file).c_str(), &decoy_st), 0);
  // The user swaps its directory and a link to the decoy, again and again.
  const pid_t swapper = ::fork();
  ASSERT_GE(swapper, 0);
  if (swapper == 0) {
    if (::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(1);
    const std::string aside = home + ".aside";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      if (::rename(home.c_str(), aside.c_str()) != 0) continue;
      (void)!::symlink(decoy.c_str(), home.c_str());
      ::unlink(home.c_str());
      (void)!::rename(aside.c_str(), home.c_str());
    }
    ::_exit(0);
  }
  int opened = 0;
  int led_astray = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < end) {
    named_event_t event;
    if (!event.open_shared(name_, 0600, user)) continue;
    ++opened;
    struct stat st {};
    ASSERT_EQ(::fstat(event.primary_fd(), &st), 0);
    if (st.st_ino == decoy_st.st_ino && st.st_dev == decoy_st.st_dev) ++led_astray;
  }
  ::kill(swapper, SIGKILL);
  base::test::child_exit_code(swapper);
  EXPECT_GT(opened, 0);
  EXPECT_EQ(led_astray, 0) << "of " << opened;
}

TEST_F(named_event_root_t, names_that_cannot_be_a_file_name_are_refused) {
  named_event_t event;
  EXPECT_FALSE(event.open(base::system_object_name_t("kv", "../../etc/x")));
  EXPECT_FALSE(event.open(base::system_object_name_t("kv/..", "x")));
  EXPECT_FALSE(event.is_open());
}

TEST_F(named_event_root_t, misuse_ends_the_process) {
  named_event_t closed;
  EXPECT_DEATH(closed.signal(), "closed named event");
  EXPECT_DEATH(closed.wait_for(1), "closed named event");
  EXPECT_DEATH(closed.fd(0), "closed named event");
  EXPECT_DEATH(closed.reset(0), "closed named event");
  named_event_t event;
  ASSERT_TRUE(event.open(name_));
  EXPECT_DEATH(event.fd(1), "FIFO 1");
  EXPECT_DEATH(event.reset(1), "FIFO 1");
  event.set_worker_count(2);
  EXPECT_DEATH(event.wait_for(1), "2 FIFOs");
}

}  // namespace
